"""The questions that can be asked of a program tree. Each analysis is loaded when it is first used."""

from fernwick._lazy import export_lazily

__getattr__, __dir__, __all__ = export_lazily(
    __name__,
    {
        "access_grid": ["AccessGridGenerator"],
        "constraints": ["ConstraintExtractor"],
        "dead_code": ["DeadCodeAnalyzer"],
        "edge_census": ["EdgeCensusAnalyzer"],
        "file_audit": ["FileAudit"],
        "file_order": ["FileOrderAnalyzer"],
        "literal_flow": ["DynamicCallAnalyzer"],
        "program_flow.analyzer": ["ProgramFlowAnalyzer"],
        "redundancy": ["RedundancyAnalyzer"],
        "sql_binding_map": ["HostVariableResolver"],
        "unused_variables": ["UnusedVariableAnalyzer"],
    },
)
