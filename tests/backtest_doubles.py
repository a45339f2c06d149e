"""One ordered record of what a backtest tells its user: warnings and log lines.

A Journal stands in for both the run's logger (`info`, `warning`) and the
`warnings` module a backtest module holds in its globals, so a test sees the
warning and the log line of a refused order in the order they were made.
"""


class Journal:
    def __init__(self):
        self.entries = []

    # the logger
    def info(self, text):
        self.entries.append(("info", text))

    def warning(self, text):
        self.entries.append(("warning", text))

    # the warnings module
    def warn(self, message, category):
        self.entries.append(("warn", category.__name__, message))

    def lines(self, kind=None):
        return [entry[-1] for entry in self.entries if kind is None or entry[0] == kind]
