// CefTime: a broken-down UTC time (the engine's cookie expiry, download start and end
// times), convertible to and from seconds since 1970-01-01 UTC.
#pragma once

#include <ctime>

struct CefTime {
  int year = 0;          // four digits
  int month = 0;         // 1 to 12
  int day_of_week = 0;   // 0 (Sunday) to 6
  int day_of_month = 0;  // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;  // 0 to 60 (leap second)
  int millisecond = 0;

  CefTime() = default;
  explicit CefTime(time_t t) { SetTimeT(t); }

  void SetTimeT(time_t t);
  // Seconds since 1970 (UTC); 0 for the empty time and for times before 1970.
  time_t GetTimeT() const;
  void SetDoubleT(double t);
  double GetDoubleT() const;
  void Now();
  // Milliseconds from this time to |other|.
  long long Delta(const CefTime& other) const;
  bool IsEmpty() const { return year == 0 && month == 0 && day_of_month == 0; }
};

typedef CefTime cef_time_t;

// The C-style conversions the engine also offers; they answer false (1 = success) for an
// out-of-range time.
int cef_time_to_timet(const cef_time_t* cef_time, time_t* time);
int cef_time_from_timet(time_t time, cef_time_t* cef_time);
int cef_time_to_doublet(const cef_time_t* cef_time, double* time);
int cef_time_from_doublet(double time, cef_time_t* cef_time);
int cef_time_now(cef_time_t* cef_time);
