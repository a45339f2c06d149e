"""The backtest package's support modules: empty tables, record type, defaults, logger, initial cash."""

import contextlib
import importlib
import inspect
import logging
import sys

import numpy as np
import pandas as pd
import pytest

from doc_lines import stated_defaults
from native_probes import load_probe
from tulvan.analysis.stock.backtest import const, dugem, log, utils

RESULT_COLUMNS = ["DATE", "SYMBOL", "PRICE", "ORDER", "QTY", "TRADE_PRICE", "FEE", "TRADE_TAX", "SLIPPAGE",
                  "CASHFLOW", "CASH", "POSITION", "AVG_PRICE", "HIST_VALUE", "STOCK_VALUE", "TOTAL_VALUE",
                  "REAL_PROFIT", "UNREAL_PROFIT", "PROFIT", "HIGHWATERMARK", "DRAWDOWN"]
POSITION_COLUMNS = ["DATE", "SYMBOL", "QTY", "TRADE_PRICE", "HIST_VALUE", "FEE", "NOT_DELETE"]


def kinds(df):
    return {name: dtype.kind if isinstance(dtype, np.dtype) else str(dtype) for name, dtype in df.dtypes.items()}


def test_the_empty_tables_have_the_columns_and_types():
    assert list(const.EMPTY_DF_RESULT.columns) == RESULT_COLUMNS and const.EMPTY_DF_RESULT.empty
    assert kinds(const.EMPTY_DF_RESULT) == {
        **{name: "i" for name in RESULT_COLUMNS}, "DATE": "M", "SYMBOL": "string", "AVG_PRICE": "f"}
    assert list(const.EMPTY_DF_POSITION.columns) == POSITION_COLUMNS and const.EMPTY_DF_POSITION.empty
    assert kinds(const.EMPTY_DF_POSITION) == {
        "DATE": "M", "SYMBOL": "string", "QTY": "i", "TRADE_PRICE": "i", "HIST_VALUE": "i", "FEE": "i",
        "NOT_DELETE": "b"}


@pytest.mark.parametrize("empty, described", [("EMPTY_DF_RESULT", "result_columns"),
                                               ("EMPTY_DF_POSITION", "position_columns")])
def test_the_empty_tables_are_those_the_native_description_writes(empty, described):
    # the runs write their tables in these types without a cast only while the two agree
    columns = getattr(load_probe("run_columns_probe"), described)()
    table = getattr(const, empty)
    assert list(table.columns) == [name for name, _ in columns]
    assert table.dtypes.tolist() == [dtype for _, dtype in columns]


def test_copies_of_the_empty_table_are_independent():
    first, second = const.EMPTY_DF_RESULT.copy(), const.EMPTY_DF_RESULT.copy()
    first.loc[0] = [pd.Timestamp("2023-01-02"), "005930"] + [1] * 19
    assert len(first) == 1 and second.empty and const.EMPTY_DF_RESULT.empty


def test_a_zero_record_reads_as_a_result_row_of_zeros():
    zeros = pd.DataFrame(np.zeros(2, dtype=const.DF_RESULT_INFO))
    assert list(zeros.columns) == RESULT_COLUMNS
    numbers = zeros.drop(columns=["DATE", "SYMBOL"])
    assert (numbers == 0).all().all() and numbers["AVG_PRICE"].dtype == np.float64
    assert kinds(numbers) == {name: kind for name, kind in kinds(const.EMPTY_DF_RESULT).items() if name in numbers}


def test_the_default_costs_are_zero():
    assert (const.BACKTEST_BROKER_FEE_PERCENT, const.BACKTEST_EXCHANGE_FEE_PERCENT,
            const.BACKTEST_TRADE_TAX_PERCENT, const.BACKTEST_SLIPPAGE_TICK) == (0, 0, 0, 0)
    assert type(const.BACKTEST_SLIPPAGE_TICK) is int


COSTS = ["broker_fee_percent", "exchange_fee_percent", "trade_tax_percent", "slippage_tick"]
RUNS = {"refem": ["backtest_update_stock_daily", "backtest_stock_daily"],
        "portfolio": ["backtest_update_stock_port_daily", "backtest_stock_port_daily"]}


@pytest.mark.parametrize("leaf", RUNS)
def test_the_run_functions_take_consts_costs_as_their_module_loads(monkeypatch, leaf):
    """A load reads const anew, and its functions' documentation states what it read; the functions of an
    earlier load keep their defaults and their descriptions."""
    name = f"tulvan.analysis.stock.backtest.{leaf}"
    before = importlib.import_module(name)
    defaults_before = [getattr(before, function).__defaults__ for function in RUNS[leaf]]
    # as const holds them, and dugem, whose star import hands them on after const's
    for constant, value in [("BROKER_FEE_PERCENT", 1), ("EXCHANGE_FEE_PERCENT", 0.5), ("TRADE_TAX_PERCENT", 0.25),
                            ("SLIPPAGE_TICK", 3)]:
        for holder in (const, dugem):
            monkeypatch.setattr(holder, f"BACKTEST_{constant}", value)
    # the module loaded a second time, as if new: taken out of the package until the test ends
    monkeypatch.delitem(sys.modules, name)
    monkeypatch.setattr(sys.modules["tulvan.analysis.stock.backtest"], leaf, before)
    loaded = importlib.import_module(name)
    assert loaded is not before
    monkeypatch.setattr(const, "BACKTEST_BROKER_FEE_PERCENT", 2)  # after the load: no effect
    for function, defaults in zip(RUNS[leaf], defaults_before):
        made_now = inspect.signature(getattr(loaded, function)).parameters
        assert [made_now[cost].default for cost in COSTS] == [1.0, 0.5, 0.25, 3]
        assert type(made_now["broker_fee_percent"].default) is float
        assert [stated_defaults(getattr(loaded, function))[cost] for cost in COSTS] == [1, 0.5, 0.25, 3]
        made_before = inspect.signature(getattr(before, function)).parameters
        assert getattr(before, function).__defaults__ == defaults
        assert [made_before[cost].default for cost in COSTS] == [0.0, 0.0, 0.0, 0] and list(made_before) == list(made_now)
        assert [stated_defaults(getattr(before, function))[cost] for cost in COSTS] == [0, 0, 0, 0]


def test_the_initial_cash_is_an_exact_int():
    df = pd.DataFrame({"CASH": np.array([949890, 1], dtype=np.int64), "CASHFLOW": np.array([-50110, 3])})
    cash = utils.calc_init_cash_from_df_result(df)
    assert cash == 1_000_000 and type(cash) is int


@pytest.fixture
def named_logger(request):
    name = f"tulvan.test.{request.node.name}"
    yield name
    logger = logging.getLogger(name)
    logger.propagate = True
    for handler in list(logger.handlers):
        logger.removeHandler(handler)
        handler.close()


@contextlib.contextmanager
def no_logging_set_up():
    """The root logger as in a script that set up no logging: pytest's own capture handlers taken off a while."""
    kept = logging.root.handlers[:]
    for handler in kept:
        logging.root.removeHandler(handler)
    try:
        yield logging.root
    finally:
        for handler in kept:
            logging.root.addHandler(handler)


class Lines(logging.Handler):
    """An application's own handler, in its own format."""

    def __init__(self):
        super().__init__()
        self.setFormatter(logging.Formatter("app| %(message)s"))
        self.lines = []

    def emit(self, record):
        self.lines.append(self.format(record))


@pytest.fixture
def app_handler(monkeypatch):
    """Adds an application's handler to a logger for the test's length."""
    def add(logger):
        handler = Lines()
        monkeypatch.setattr(logger, "handlers", [*logger.handlers, handler])
        return handler
    return add


def test_a_script_without_logging_set_up_shows_the_lines_on_stderr(named_logger, capsys):
    with no_logging_set_up():
        logger = log.get_logger(named_logger, None, None)
        logger.info("하루")
    assert capsys.readouterr().err.rstrip().endswith(f"INFO {named_logger}: 하루")
    assert logger.propagate and logger.level == logging.INFO


@pytest.mark.parametrize("configured", ["root", "a parent logger"])
@pytest.mark.parametrize("when", ["before the first run", "after a run"])
def test_an_application_that_set_up_logging_gets_each_line_once(named_logger, app_handler, capsys, configured, when):
    with no_logging_set_up() as root:
        if when == "after a run":
            log.get_logger(named_logger, None, None)
        handler = app_handler(root if configured == "root" else logging.getLogger("tulvan.test"))
        logger = log.get_logger(named_logger, None, None)
        logger.info("하루")
        logger.debug("안 보임")
    assert handler.lines == ["app| 하루"] and capsys.readouterr().err == ""
    assert logger.propagate


@pytest.mark.parametrize("propagate", [True, False])
def test_a_logger_the_caller_names_keeps_its_handlers_and_propagation(named_logger, app_handler, tmp_path, capsys,
                                                                      propagate):
    mine = logging.getLogger(named_logger)
    mine.propagate = propagate
    handler = app_handler(mine)
    with no_logging_set_up():
        logger = log.get_logger(named_logger, str(tmp_path / "run.log"), None)
        logger.info("하루")
    assert logger is mine and logger.propagate is propagate and logger.level == logging.INFO
    assert logger.handlers[0] is handler and handler.lines == ["app| 하루"] and capsys.readouterr().err == ""
    assert (tmp_path / "run.log").read_text(encoding="utf-8").rstrip().endswith("하루")


def test_the_logger_does_not_pile_up_handlers(named_logger, tmp_path):
    path = str(tmp_path / "run.log")
    with no_logging_set_up():
        first = log.get_logger(named_logger, path, None)
        again = log.get_logger(named_logger, path, None)
    assert again is first and len(first.handlers) == 2 and first.level == logging.INFO
    first.info("첫 줄")
    first.handlers[-1].flush()
    assert (tmp_path / "run.log").read_text(encoding="utf-8").rstrip().endswith("첫 줄")


def test_the_logger_follows_a_new_path_and_level(named_logger, tmp_path):
    log.get_logger(named_logger, str(tmp_path / "a.log"), None)
    logger = log.get_logger(named_logger, str(tmp_path / "b.log"), logging.WARNING)
    logger.warning("경고")
    files = [h.baseFilename for h in logger.handlers if isinstance(h, logging.FileHandler)]
    assert files == [str(tmp_path / "b.log")] and logger.level == logging.WARNING
    assert not any(isinstance(h, logging.FileHandler) for h in log.get_logger(named_logger, None, None).handlers)


def test_the_default_logger_writes_info_lines():
    logger = log.get_logger(None, None, None)
    assert logger.name == "tulvan.backtest" and logger.isEnabledFor(logging.INFO)
