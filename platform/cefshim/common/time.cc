/*
 * Converts between calendar fields and seconds or milliseconds since 1970, without time zones.
 * Conversions pass through a signed 64-bit millisecond count: ToMs checks the fields and builds
 * the count, and FromMs splits it again. The day arithmetic under both treats the year as starting
 * in March, which puts the leap day last. The CefTime members answer 0 for fields they cannot
 * convert, while the C-style functions return 0 for failure and 1 for success.
 */
#include "include/internal/cef_time.h"

#include <chrono>
#include <cmath>

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the year before.
  y -= m <= 2;
  // Rounds down for negative years as well: y = -1 gives (-1 - 399) / 400 = -1, so yoe stays
  // within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months count from March as 0, and (153 * month + 2) / 5 gives the days before that month: 0
  // for March, 155 / 5 = 31 for April.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days. For 1970-01-01 the first two terms are 4 * 146097 + 135080 =
  // 719468, so the result is 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 does not run into the next year
  // on the last day of a leap year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yy + (*m <= 2));
}

// Milliseconds since 1970 of a broken-down time; false for fields out of range.
bool ToMs(const CefTime& t, int64_t* ms) {
  // Second 60 is accepted and runs on into the next minute. Day 31 is accepted for each month, and
  // a surplus day counts on into the next one.
  if (t.month < 1 || t.month > 12 || t.day_of_month < 1 || t.day_of_month > 31 || t.hour < 0 ||
      t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 60 ||
      t.millisecond < 0 || t.millisecond > 999)
    return false;
  int64_t days =
      DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day_of_month));
  *ms = ((days * 24 + t.hour) * 60 + t.minute) * 60000 + int64_t{t.second} * 1000 + t.millisecond;
  return true;
}

void FromMs(int64_t ms, CefTime* t) {
  // Rounds down so that the rest is never negative: -1 ms gives day -1 and rest 86399999, which is
  // 23:59:59.999 on 31 December 1969.
  int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  int64_t rem = ms - days * 86400000;
  CivilFromDays(days, &t->year, &t->month, &t->day_of_month);
  t->day_of_week = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  t->hour = static_cast<int>(rem / 3600000);
  t->minute = static_cast<int>(rem / 60000 % 60);
  t->second = static_cast<int>(rem / 1000 % 60);
  t->millisecond = static_cast<int>(rem % 1000);
}

}  // namespace

void CefTime::SetTimeT(time_t t) {
  FromMs(static_cast<int64_t>(t) * 1000, this);
}

// Times before 1970 give 0, the same answer as the empty time; cef_time_to_timet does return
// negative seconds.
time_t CefTime::GetTimeT() const {
  int64_t ms = 0;
  if (IsEmpty() || !ToMs(*this, &ms) || ms < 0)
    return 0;
  return static_cast<time_t>(ms / 1000);
}

void CefTime::SetDoubleT(double t) {
  // A script Date lies at most 8.64e15 ms (100 million days) from 1970; a time further out
  // would not fit the millisecond arithmetic, so it becomes the empty time as NaN does.
  const double ms = t * 1000.0;
  // Written as a negated comparison because any comparison with NaN is false, which sends NaN into
  // this branch.
  if (!(std::fabs(ms) <= 8.64e15)) {
    *this = CefTime();
    return;
  }
  FromMs(static_cast<int64_t>(std::llround(ms)), this);
}

double CefTime::GetDoubleT() const {
  int64_t ms = 0;
  if (IsEmpty() || !ToMs(*this, &ms) || ms < 0)
    return 0;
  return static_cast<double>(ms) / 1000.0;
}

void CefTime::Now() {
  using namespace std::chrono;
  FromMs(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(), this);
}

long long CefTime::Delta(const CefTime& other) const {
  int64_t a = 0, b = 0;
  if (!ToMs(*this, &a) || !ToMs(other, &b))
    return 0;
  return b - a;
}

// Rounds down to whole seconds, so a time 1 ms before 1970 gives -1 and not 0.
int cef_time_to_timet(const cef_time_t* cef_time, time_t* time) {
  int64_t ms = 0;
  if (!cef_time || !time || !ToMs(*cef_time, &ms))
    return 0;
  *time = static_cast<time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
  return 1;
}

int cef_time_from_timet(time_t time, cef_time_t* cef_time) {
  if (!cef_time)
    return 0;
  cef_time->SetTimeT(time);
  return 1;
}

int cef_time_to_doublet(const cef_time_t* cef_time, double* time) {
  int64_t ms = 0;
  if (!cef_time || !time || !ToMs(*cef_time, &ms))
    return 0;
  *time = static_cast<double>(ms) / 1000.0;
  return 1;
}

// NaN and infinity are refused and leave the target as it was. A finite time out of range still
// returns 1, with the target set to the empty time.
int cef_time_from_doublet(double time, cef_time_t* cef_time) {
  if (!cef_time || !std::isfinite(time))
    return 0;
  cef_time->SetDoubleT(time);
  return 1;
}

int cef_time_now(cef_time_t* cef_time) {
  if (!cef_time)
    return 0;
  cef_time->Now();
  return 1;
}
