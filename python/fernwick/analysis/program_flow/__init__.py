"""The procedure-level flow graph of a program: its procedures, control transfers and decisions."""

from fernwick._lazy import export_lazily

__getattr__, __dir__, __all__ = export_lazily(
    __name__,
    {
        "analyzer": ["ProgramFlowAnalyzer"],
        "condition_text": ["render_condition_text"],
        "edges": ["EdgeCollector"],
        "models": ["BranchArm", "BranchNode", "FlowEdge", "FlowEdgeType", "FlowNode", "ProgramFlowReport"],
        "scanner": ["ProcedureScanner"],
        "statement_text": ["summarize_arm"],
    },
)
