import json

from cobol import parse
from fernwick.analysis import DeadCodeAnalyzer, ProgramFlowAnalyzer, RedundancyAnalyzer
from fernwick.analysis.dead_code import DeadCodeItem, DeadCodeReport

PROCEDURE = """
    MAIN SECTION.
    M1.
        PERFORM WORK
        STOP RUN.
    WORK.
        DISPLAY 'W'.
    SPARE SECTION.
    S1.
        PERFORM WORK.
    Later.
        EXIT.
"""


def test_unreachable_procedures_in_source_order():
    program = parse(PROCEDURE)
    report = DeadCodeAnalyzer().analyze(program)
    assert [item.name for item in report.dead_items] == ["SPARE", "S1", "LATER"]
    assert report.total_procedures == 6
    shown = json.loads(json.dumps(report.to_dict()))
    assert shown["program_name"] == "SAMPLE" and shown["total_procedures"] == 6
    assert shown["dead_items"][2] == {"name": "LATER", "location": {"line": 14, "column": 5}}
    # The program's own query gives a report of its own each time.
    first, second = program.find_dead_code(), program.find_dead_code()
    assert first is not second and first.to_dict() == report.to_dict()


def test_code_that_was_not_read_in_could_reach_any_procedure():
    program = parse("MAIN. COPY MOREPROC. STOP RUN. NEVER-PERFORMED. EXIT.")
    assert program.unexpanded_members[0]["division"] == "PROCEDURE"
    report = DeadCodeAnalyzer().analyze(program)
    assert (report.dead_items, report.total_procedures) == ([], 2)
    # A member missing from the DATA division cannot transfer control.
    program = parse("MAIN. STOP RUN. NEVER-PERFORMED. EXIT.", data="COPY MOREDATA.")
    assert [item.name for item in DeadCodeAnalyzer().analyze(program).dead_items] == ["NEVER-PERFORMED"]


def test_records_and_a_program_without_procedures():
    assert DeadCodeReport().to_dict() == {"program_name": None, "dead_items": [], "total_procedures": 0}
    assert DeadCodeItem("P", None) == DeadCodeItem(name="P", location=None)
    report = DeadCodeAnalyzer().analyze(parse(data="01 X PIC 9."))
    assert (report.dead_items, report.total_procedures) == ([], 0)


def test_the_flow_graph_built_for_a_tree_serves_until_the_tree_changes():
    program = parse(PROCEDURE)
    flow = ProgramFlowAnalyzer().analyze(program)
    # What the caller does with its own report is its own business.
    flow.unreachable_nodes.clear()
    assert [item.name for item in DeadCodeAnalyzer().analyze(program).dead_items] == ["SPARE", "S1", "LATER"]
    work = program.procedure_division.sections[0].paragraphs[1]
    work.add_statement(parse("MAIN. PERFORM S1.").get_all_statements()[0])
    assert [item.name for item in DeadCodeAnalyzer().analyze(program).dead_items] == ["LATER"]
    assert [item.name for item in RedundancyAnalyzer().analyze(program).dead_items] == ["LATER"]
