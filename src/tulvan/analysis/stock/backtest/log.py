"""The backtests' logger: refused orders, liquidations and one closing line per simulated day."""

import logging
import os

__all__ = ["get_logger"]

DEFAULT_NAME = "tulvan.backtest"
LINE_FORMAT = "%(asctime)s %(levelname)s %(name)s: %(message)s"


def get_logger(logname: str | None, logpath: str | None, loglevel: int | None) -> logging.Logger:
    """The logger named `logname` (default "tulvan.backtest") at `loglevel` (default INFO).

    Its lines go to the standard error stream and, when `logpath` is given, are
    appended to that file too; the path is used exactly as given. Calling again
    with the same arguments adds no handler; another `logpath` (or None) moves
    (or stops) the file output.
    """
    logger = logging.getLogger(DEFAULT_NAME if logname is None else logname)
    logger.setLevel(logging.INFO if loglevel is None else loglevel)
    # Our own handlers write the lines; the root logger's would repeat them.
    logger.propagate = False
    formatter = logging.Formatter(LINE_FORMAT)

    if not any(getattr(handler, "_tulvan_stream", False) for handler in logger.handlers):
        _add(logger, logging.StreamHandler(), "_tulvan_stream", formatter)

    wanted = None if logpath is None else os.path.abspath(logpath)
    for handler in [h for h in logger.handlers if getattr(h, "_tulvan_file", False)]:
        if handler.baseFilename == wanted:
            wanted = None  # already written there
        else:
            logger.removeHandler(handler)
            handler.close()
    if wanted is not None:
        _add(logger, logging.FileHandler(logpath, encoding="utf-8"), "_tulvan_file", formatter)
    return logger


def _add(logger: logging.Logger, handler: logging.Handler, mark: str, formatter: logging.Formatter) -> None:
    setattr(handler, mark, True)
    handler.setFormatter(formatter)
    logger.addHandler(handler)
