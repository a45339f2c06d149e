// The columns that several query tables list, each once: its service field
// ("" for a column the system adds itself), name, type, and the label most
// tables document it under. A table that documents one in its own words
// lists it `.labelled(...)`; the field, the name and the type stay these.
#pragma once

#include "tulvan_native/table.hpp"

namespace tulvan::stock_columns {

// ---------------------------------------------------------------- what a row is about

inline constexpr Column DATE{"F12506", "DATE", Col::DateTime, "날짜"};
inline constexpr Column SYMBOL{"F16013", "SYMBOL", Col::String, "단축코드"};
inline constexpr Column ISIN{"F16012", "ISIN", Col::String, "ISIN 종목코드"};
// No label of their own: the code lists document them in their words, the
// sector rankings leave them out.
inline constexpr Column NAME{"F16002", "NAME", Col::String};
inline constexpr Column NAME_EN{"F16004", "NAME_EN", Col::String};
inline constexpr Column SEC_TYPE{"F34501", "SEC_TYPE", Col::String, "증권그룹"};
// The market's name, written in by the system.
inline constexpr Column MARKET{"", "MARKET", Col::String, "시장유형 (유가증권, 코스닥)"};
// A period ranking's period, as the service gives it back.
inline constexpr Column START_DATE{"SDATE", "START_DATE", Col::String, "기간시작일"};
inline constexpr Column END_DATE{"EDATE", "END_DATE", Col::String, "기간종료일"};

// ---------------------------------------------------------------- a stock's day, in adjusted prices

inline constexpr Column OPEN{"F15009", "OPEN", Col::Int64, "시가(수정주가)"};
inline constexpr Column HIGH{"F15010", "HIGH", Col::Int64, "고가(수정주가)"};
inline constexpr Column LOW{"F15011", "LOW", Col::Int64, "저가(수정주가)"};
inline constexpr Column CLOSE{"F15001", "CLOSE", Col::Int64, "종가(수정주가)"};
inline constexpr Column VOLUME{"F15015", "VOLUME", Col::Int64, "거래량"};
inline constexpr Column AMOUNT{"F15023", "AMOUNT", Col::Int64, "거래대금"};
inline constexpr Column CHG_PCT{"F15004", "CHG_PCT", Col::Float64, "등락률(수정주가)"};
inline constexpr Column CHG_TYPE{"F15006", "CHG_TYPE", Col::Int64, "등락구분(수정주가)"};
inline constexpr Column MARKETCAP{"F15028", "MARKETCAP", Col::Int64, "시가총액"};
inline constexpr Column SHARES{"F16143", "SHARES", Col::Int64, "상장주식수"};

// ---------------------------------------------------------------- short sales

inline constexpr Column SHORT_VOLUME{"F33094", "SHORT_VOLUME", Col::Int64, "공매도 거래량"};
inline constexpr Column SHORT_AMOUNT{"F33095", "SHORT_AMOUNT", Col::Int64, "공매도 거래대금"};

// ---------------------------------------------------------------- volumes by trading session

inline constexpr Column PREHOUR_SUM{"F33371", "PREHOUR_SUM", Col::Int64, "장전 시간외 총거래량"};
inline constexpr Column REGULAR_SUM{"F33372", "REGULAR_SUM", Col::Int64, "정규장 총거래량"};
inline constexpr Column POSTHOUR_SUM{"F33373", "POSTHOUR_SUM", Col::Int64, "장마감 시간외 총거래량"};
inline constexpr Column PREHOUR_CLOSING{"F30600", "PREHOUR_CLOSING", Col::Int64, "장전 시간외 종가 거래량"};
inline constexpr Column REGULAR{"F15292", "REGULAR", Col::Int64, "정규장 거래량"};
inline constexpr Column POSTHOUR_CLOSING{"F15041", "POSTHOUR_CLOSING", Col::Int64, "장마감 종가 거래량"};
inline constexpr Column POSTHOUR_SINGLE{"F30718", "POSTHOUR_SINGLE", Col::Int64, "장마감 단일가 거래량"};
inline constexpr Column PREHOUR_BLOCK{"F30601", "PREHOUR_BLOCK", Col::Int64, "장전 시간외 대량매매 거래량"};
inline constexpr Column REGULAR_BLOCK{"F30696", "REGULAR_BLOCK", Col::Int64, "정규장 대량매매 거래량"};
inline constexpr Column POSTHOUR_BLOCK{"F15085", "POSTHOUR_BLOCK", Col::Int64, "장마감 시간외 대량매매 거래량"};

}  // namespace tulvan::stock_columns
