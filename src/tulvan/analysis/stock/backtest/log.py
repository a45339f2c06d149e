"""The backtests' logger: refused orders, liquidations and one closing line per simulated day."""

import logging
import os

__all__ = ["get_logger"]

DEFAULT_NAME = "tulvan.backtest"
LINE_FORMAT = "%(asctime)s %(levelname)s %(name)s: %(message)s"
# Marks on the handlers get_logger adds, so that it finds them again.
STREAM_MARK = "_tulvan_stream"
FILE_MARK = "_tulvan_file"


def get_logger(logname: str | None, logpath: str | None, loglevel: int | None) -> logging.Logger:
    """The logger named `logname` (default "tulvan.backtest") at `loglevel` (default INFO).

    Its lines reach the handlers of the logging configuration as any logger's
    do (it propagates); where none would take them, as in a script that set up
    no logging, they go to the standard error stream. When `logpath` is given
    they are appended to that file too; the path is used exactly as given.
    Calling again with the same arguments adds no handler; another `logpath`
    (or None) moves (or stops) the file output. A logger of the caller's keeps
    its own handlers and propagation.
    """
    logger = logging.getLogger(DEFAULT_NAME if logname is None else logname)
    logger.setLevel(logging.INFO if loglevel is None else loglevel)
    formatter = logging.Formatter(LINE_FORMAT)

    # Checked at every call: an application that set up logging since the last
    # run gets the lines through its own handlers, once.
    stream = [handler for handler in logger.handlers if getattr(handler, STREAM_MARK, False)]
    if _others_take_lines(logger):
        for handler in stream:
            logger.removeHandler(handler)
    elif not stream:
        _add(logger, logging.StreamHandler(), STREAM_MARK, formatter)

    wanted = None if logpath is None else os.path.abspath(logpath)
    for handler in [h for h in logger.handlers if getattr(h, FILE_MARK, False)]:
        if isinstance(handler, logging.FileHandler) and handler.baseFilename == wanted:
            wanted = None  # already written there
        else:
            logger.removeHandler(handler)
            handler.close()
    if wanted is not None:
        # the handler makes the path absolute itself: the same file
        _add(logger, logging.FileHandler(wanted, encoding="utf-8"), FILE_MARK, formatter)
    return logger


def _others_take_lines(logger: logging.Logger) -> bool:
    """Whether a handler get_logger did not add would take the logger's lines (Logger.hasHandlers, ours left out)."""
    current: logging.Logger | None = logger
    while current is not None:
        if any(not getattr(h, STREAM_MARK, False) and not getattr(h, FILE_MARK, False) for h in current.handlers):
            return True
        if not current.propagate:
            return False
        current = current.parent
    return False


def _add(logger: logging.Logger, handler: logging.Handler, mark: str, formatter: logging.Formatter) -> None:
    setattr(handler, mark, True)
    handler.setFormatter(formatter)
    logger.addHandler(handler)
