// dateUtil ISO-8601 texts, cross-checked with Python and GNU date in zones with odd offsets and DST.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "QmTestSupport.h"
#include "json/nsDateUtil.h"

namespace {

// Checks the ISO-8601 date, time and duration helpers, first against fixed tables and then against
// Python and GNU date. Fields builds an exploded time, and FieldsText and Seconds turn one back
// into something that can be compared, by its fields and by its instant. In the zone tests a
// ScopedTZ must be alive while texts are made, parsed and passed to the tools, because the code
// under test and the child processes take the local zone from the same TZ variable. Duration and
// DurationText play the same part for durations.
nsCString Text(const std::string& aText) { return nsCString(aText.data(), uint32_t(aText.size())); }
std::string Std(const nsACString& aText) { return std::string(aText.BeginReading(), aText.Length()); }

// The month counts from zero, so Fields(2024, 1, 29, ...) is 29 February. Values are stored as
// given, without any carry, which lets the tables pass fields far out of range. Both offsets are
// in seconds.
PRExplodedTime Fields(int aYear, int aMonth0, int aDay, int aHour, int aMin, int aSec, int aUsec = 0,
                      int aGmtOffset = 0, int aDstOffset = 0) {
  // Sets the fields that are not assigned below, such as the weekday, to zero.
  PRExplodedTime t{};
  t.tm_year = PRInt16(aYear);
  t.tm_month = aMonth0;
  t.tm_mday = aDay;
  t.tm_hour = aHour;
  t.tm_min = aMin;
  t.tm_sec = aSec;
  t.tm_usec = aUsec;
  t.tm_params.tp_gmt_offset = aGmtOffset;
  t.tm_params.tp_dst_offset = aDstOffset;
  return t;
}

// Prints the month counted from one, unlike the field itself, and shows the two offsets
// separately, so a time with the right sum but the wrong split is still noticed.
std::string FieldsText(const PRExplodedTime& aTime) {
  char buf[96];
  std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d.%06d gmt=%d dst=%d", int(aTime.tm_year),
                int(aTime.tm_month) + 1, int(aTime.tm_mday), int(aTime.tm_hour), int(aTime.tm_min),
                int(aTime.tm_sec), int(aTime.tm_usec), int(aTime.tm_params.tp_gmt_offset),
                int(aTime.tm_params.tp_dst_offset));
  return buf;
}

// PR_ImplodeTime takes both offsets off the fields: 13:05:09 with gmt=19800 is 07:35:09 UTC. The
// division drops the microseconds, so 13:05:09.5 and 13:05:09 give the same number.
int64_t Seconds(const PRExplodedTime& aTime) { return PR_ImplodeTime(&aTime) / PR_USEC_PER_SEC; }

// Sets TZ for this process (and so for the tools it starts) and restores it afterwards.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* aZone) {
    const char* old = std::getenv("TZ");
    // An unset TZ and an empty one mean different things to the C library, so the destructor has
    // to know which of them to bring back.
    mHadOld = old != nullptr;
    // Copied before setenv runs, since the pointer from getenv may not survive a change to the
    // environment.
    if (old) mOld = old;
    setenv("TZ", aZone, 1);
    // Makes the C library read the new value now; changing the environment alone does not promise
    // that for every time function.
    tzset();
  }
  // Puts the old state back when the scope ends, also when an ASSERT returns from the test early.
  ~ScopedTZ() {
    if (mHadOld) {
      setenv("TZ", mOld.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool mHadOld = false;
  std::string mOld;
};

// Seconds since the epoch of each ISO text, as Python's datetime reads it in the current TZ.
std::vector<int64_t> PythonSeconds(const std::vector<std::string>& aTexts) {
  // The script splits its input at white space, so a text must contain none; the "T" between date
  // and time keeps each one whole.
  std::string input;
  for (const std::string& t : aTexts) input += t + "\n";
  // A text without a zone becomes a naive datetime, and timestamp() reads that as local time in
  // the TZ inherited from this process. With a zone in the text, TZ does not matter.
  qmtest::CommandResult r = qmtest::RunCommand(
      {"/usr/bin/python3", "-c",
       "import datetime,sys\n"
       "for l in sys.stdin.read().split():\n"
       "    print(int(datetime.datetime.fromisoformat(l).timestamp()))\n"},
      input);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<int64_t> out;
  size_t pos = 0;
  // Takes one number from each line of output and also accepts a last line without a line break.
  // If the script fails, the result is short or empty, so callers compare sizes or whole vectors.
  while (pos < r.out.size()) {
    size_t end = r.out.find('\n', pos);
    if (end == std::string::npos) end = r.out.size();
    out.push_back(std::stoll(r.out.substr(pos, end - pos)));
    pos = end + 1;
  }
  return out;
}

// Seconds since the epoch of aText as GNU date reads it in the current TZ; -1 when it refuses.
int64_t DateSeconds(const std::string& aText) {
  qmtest::CommandResult r = qmtest::RunCommand({"date", "-d", aText, "+%s"});
  // -1 is also the true answer for the last second before the epoch, so that instant cannot be
  // told from a refusal.
  if (r.exitCode != 0) return -1;
  return std::stoll(r.out);
}

// The fields are written without being normalized. The zone is the sum of both offsets: -12600 +
// 3600 = -9000 gives -02:30. "Z" needs both to be zero, as -3600 and 3600 give "+00:00". Odd
// seconds of an offset are dropped, so 3659 gives +01:00. Fractions lose their trailing zeros:
// 120000 microseconds become ".12".
TEST(DateUtil, FormattersWriteTheFieldsAsTheyStand) {
  enum Kind { kDate, kTime, kDateTime };
  struct Case {
    Kind kind;
    PRExplodedTime time;
    bool withZone;
    std::string expected;
  };
  // In the last three rows the text is cut at a fixed length, in the middle of a field if need be:
  // 16 characters for a date, 21 for a time and 34 for both together.
  const std::vector<Case> cases = {
      {kDateTime, Fields(2024, 1, 29, 13, 5, 9), true, "2024-02-29T13:05:09Z"},
      {kDateTime, Fields(2024, 1, 29, 13, 5, 9), false, "2024-02-29T13:05:09"},
      {kDateTime, Fields(2024, 1, 29, 13, 5, 9, 500000), true, "2024-02-29T13:05:09.5Z"},
      {kDateTime, Fields(2024, 1, 29, 13, 5, 9, 120000), true, "2024-02-29T13:05:09.12Z"},
      {kDateTime, Fields(2024, 1, 29, 13, 5, 9, 1), true, "2024-02-29T13:05:09.000001Z"},
      {kDateTime, Fields(2024, 1, 29, 13, 5, 9, 999999), false, "2024-02-29T13:05:09.999999"},
      {kDateTime, Fields(2024, 1, 29, 13, 5, 9, 0, 19800), true, "2024-02-29T13:05:09+05:30"},
      {kDateTime, Fields(2024, 1, 29, 13, 5, 9, 0, -12600), true, "2024-02-29T13:05:09-03:30"},
      {kDateTime, Fields(2024, 1, 29, 13, 5, 9, 0, -1800), true, "2024-02-29T13:05:09-00:30"},
      {kDateTime, Fields(2024, 1, 29, 13, 5, 9, 0, 3600), true, "2024-02-29T13:05:09+01:00"},
      {kDateTime, Fields(2024, 1, 29, 13, 5, 9, 0, -12600, 3600), true, "2024-02-29T13:05:09-02:30"},
      {kDateTime, Fields(2024, 1, 29, 13, 5, 9, 0, -3600, 3600), true, "2024-02-29T13:05:09+00:00"},
      {kDateTime, Fields(2024, 1, 29, 13, 5, 9, 0, 3659), true, "2024-02-29T13:05:09+01:00"},
      {kDateTime, Fields(2024, 1, 29, 13, 5, 9, 250000, 50400), true, "2024-02-29T13:05:09.25+14:00"},
      {kDateTime, Fields(987, 0, 1, 0, 0, 0), true, "0987-01-01T00:00:00Z"},
      {kDate, Fields(2024, 1, 29, 13, 5, 9, 5), false, "2024-02-29"},
      {kDate, Fields(2024, 1, 29, 13, 5, 9), true, "2024-02-29Z"},
      {kDate, Fields(2024, 1, 29, 13, 5, 9, 0, 19800), true, "2024-02-29+05:30"},
      {kTime, Fields(2024, 1, 29, 13, 5, 9, 500000, -12600), true, "13:05:09.5-03:30"},
      {kTime, Fields(2024, 1, 29, 7, 0, 0), false, "07:00:00"},
      // Fields far out of range are cut, not overrun.
      {kDate, Fields(2024, 999999999, 99, 0, 0, 0), true, "2024-1000000000-"},
      {kTime, Fields(2024, 0, 1, 2000000000, 2000000000, 5, 123456, -86399), true, "2000000000:2000000000"},
      {kDateTime, Fields(-32768, 2000000000, 2000000000, 2000000000, 0, 0, 123456), true,
       "-32768-2000000001-2000000000T20000"},
  };
  for (const Case& c : cases) {
    // Old content in the output shows that the formatters replace it and do not append.
    nsCString out(NS_LITERAL_CSTRING("old"));
    switch (c.kind) {
      case kDate: dateUtil::formatIsoDate(c.time, out, c.withZone); break;
      case kTime: dateUtil::formatIsoTime(c.time, out, c.withZone); break;
      case kDateTime: dateUtil::formatIsoDateTime(c.time, out, c.withZone); break;
    }
    EXPECT_EQ(Std(out), c.expected) << FieldsText(c.time);
  }
}

// Ranges carry over: month 13 of 2024 is January 2025, and day 0 of March at hour 24 is 29
// February plus a day, so 1 March. Punctuation is strict, though: a blank for "T", "+0530" without
// a colon or a trailing blank fails. A fraction may have up to six digits, or none after its
// point.
TEST(DateUtil, ParsersReadZonesFractionsAndCarryOverRanges) {
  enum Kind { kDate, kTime, kDateTime };
  struct Case {
    Kind kind;
    std::string text;
    std::string fields;  // empty: the parse fails
    int64_t utcSeconds;
  };
  // A time alone is placed on 15 January 2000, so "10:00:00.25+01:00" is 09:00 UTC that day,
  // 947926800. A date alone means midnight in its own zone: for +05:30 that is 19800 seconds
  // before midnight UTC.
  const std::vector<Case> cases = {
      {kDateTime, "2024-02-29T13:05:09+05:30", "2024-02-29 13:05:09.000000 gmt=19800 dst=0", 1709192109},
      {kDateTime, "2024-02-29T07:35:09Z", "2024-02-29 07:35:09.000000 gmt=0 dst=0", 1709192109},
      {kDateTime, "2024-02-29T04:05:09-03:30", "2024-02-29 04:05:09.000000 gmt=-12600 dst=0", 1709192109},
      {kDateTime, "2024-02-29T07:05:09-00:30", "2024-02-29 07:05:09.000000 gmt=-1800 dst=0", 1709192109},
      {kDateTime, "2024-2-9T1:2:3Z", "2024-02-09 01:02:03.000000 gmt=0 dst=0", 1707440523},
      {kDateTime, "2024-13-01T00:00:00Z", "2025-01-01 00:00:00.000000 gmt=0 dst=0", 1735689600},
      {kDateTime, "2024-03-00T24:00:00Z", "2024-03-01 00:00:00.000000 gmt=0 dst=0", 1709251200},
      {kDateTime, "2024-02-29T13:05:09.5Z", "2024-02-29 13:05:09.500000 gmt=0 dst=0", 1709211909},
      {kDateTime, "2024-02-29T13:05:09.000001Z", "2024-02-29 13:05:09.000001 gmt=0 dst=0", 1709211909},
      {kDateTime, "2024-02-29T13:05:09.Z", "2024-02-29 13:05:09.000000 gmt=0 dst=0", 1709211909},
      {kDateTime, "2024-02-29T13:05:09.123456+01:00", "2024-02-29 13:05:09.123456 gmt=3600 dst=0", 1709208309},
      {kDateTime, "2024-02-29T13:05:09.1234567Z", "", 0},
      {kDateTime, "2024-02-29T13:05:09Z ", "", 0},
      {kDateTime, "2024-02-29 13:05:09Z", "", 0},
      {kDateTime, "2024-02-29T13:05:09+0530", "", 0},
      {kDateTime, "2024-02-29T13-05-09Z", "", 0},
      {kDateTime, "2024/02/29T13:05:09Z", "", 0},
      {kDateTime, "12024-01-01T00:00:00Z", "", 0},
      {kDateTime, "", "", 0},
      {kTime, "10:00:00Z", "2000-01-15 10:00:00.000000 gmt=0 dst=0", 947930400},
      {kTime, "10:00:00.25+01:00", "2000-01-15 10:00:00.250000 gmt=3600 dst=0", 947926800},
      {kTime, "10:00Z", "", 0},
      {kDate, "2024-02-29Z", "2024-02-29 00:00:00.000000 gmt=0 dst=0", 1709164800},
      {kDate, "2024-02-29+05:30", "2024-02-29 00:00:00.000000 gmt=19800 dst=0", 1709145000},
      {kDate, "2024-02-29T00:00:00Z", "", 0},
  };
  for (const Case& c : cases) {
    // Whatever the fields held before must not matter.
    PRExplodedTime t = Fields(1999, 5, 5, 5, 5, 5, 5, 5, 5);
    bool hasZone = false;
    // Starts as a code that no row expects, so the result compared below must come from the
    // parser.
    nsresult rv = NS_ERROR_UNEXPECTED;
    switch (c.kind) {
      case kDate: rv = dateUtil::parseIsoDate(Text(c.text), t, &hasZone); break;
      case kTime: rv = dateUtil::parseIsoTime(Text(c.text), t, &hasZone); break;
      case kDateTime: rv = dateUtil::parseIsoDateTime(Text(c.text), t, &hasZone); break;
    }
    if (c.fields.empty()) {
      // On failure only the code is checked; what the time then holds is left open.
      EXPECT_EQ(rv, NS_ERROR_FAILURE) << c.text;
      continue;
    }
    ASSERT_EQ(rv, NS_OK) << c.text;
    EXPECT_TRUE(hasZone) << c.text;
    EXPECT_EQ(FieldsText(t), c.fields) << c.text;
    EXPECT_EQ(Seconds(t), c.utcSeconds) << c.text;
  }
  // A null flag is allowed.
  PRExplodedTime t{};
  // Callers that do not care whether the text named a zone may pass null for the flag.
  EXPECT_EQ(dateUtil::parseIsoDateTime(NS_LITERAL_CSTRING("2024-02-29T13:05:09Z"), t, nullptr), NS_OK);
}

// Looks for the zone files themselves because the C library does not report an unknown TZ name; it
// carries on as if the zone were UTC, and the tests would fail with misleading differences.
bool HaveZones() {
  for (const char* zone : {"Asia/Kolkata", "Europe/Berlin", "America/St_Johns"})
    if (qmtest::ReadFile(std::string("/usr/share/zoneinfo/") + zone).empty()) return false;
  return true;
}

TEST(DateUtil, TextsWithAZoneMatchPythonAndDateInEveryZone) {
  QM_REQUIRE(HaveZones(), "the zone database (tzdata) is not installed");
  // The two autumn instants in Berlin, 1729989000 and 1729992600, both read 02:30 on the clock.
  // Only the written offset, +02:00 and then +01:00, tells them apart, so a lost daylight offset
  // would put one of them an hour off.
  const std::vector<std::pair<const char*, std::vector<int64_t>>> zones = {
      {"Asia/Kolkata", {0, 1709192109, 1709211909}},
      // Around the spring change (01:00 UTC) and the autumn change (01:00 UTC).
      {"Europe/Berlin", {1711845000, 1711846799, 1711848600, 1729989000, 1729992600}},
      // Newfoundland: -03:30, -02:30 in summer; changes at 05:30 and 04:30 UTC.
      {"America/St_Johns", {1710046800, 1710050400, 1730604600, 1730608200}},
  };
  for (const auto& [zone, instants] : zones) {
    ScopedTZ tz(zone);
    std::vector<std::string> texts;
    for (int64_t seconds : instants) {
      PRExplodedTime local;
      // Fills both offsets from the zone that TZ names at this moment, so the ScopedTZ above has
      // to come first.
      PR_ExplodeTime(seconds * PR_USEC_PER_SEC, PR_LocalTimeParameters, &local);
      nsCString text;
      dateUtil::formatIsoDateTime(local, text, true);
      texts.push_back(Std(text));

      PRExplodedTime back{};
      bool hasZone = false;
      ASSERT_EQ(dateUtil::parseIsoDateTime(text, back, &hasZone), NS_OK) << zone << " " << Std(text);
      EXPECT_TRUE(hasZone);
      // Proves that the text alone carries the instant: nothing but the string passes from the
      // formatter to the parser.
      EXPECT_EQ(Seconds(back), seconds) << zone << " " << Std(text);
      nsCString again;
      dateUtil::formatIsoDateTime(back, again, true);
      // The parser puts the whole offset into the gmt field and leaves dst at zero, so the fields
      // may differ from the first ones while the text stays the same.
      EXPECT_EQ(Std(again), Std(text)) << zone;
      EXPECT_EQ(DateSeconds(Std(text)), seconds) << zone << " " << Std(text);
    }
    // One Python process reads the texts of a whole zone; it has to start while tz is still in
    // scope.
    const std::vector<int64_t> python = PythonSeconds(texts);
    EXPECT_EQ(python, instants) << zone;
  }
}

TEST(DateUtil, TextsWithoutAZoneAreLocalTimeAcrossDaylightSavingChanges) {
  QM_REQUIRE(HaveZones(), "the zone database (tzdata) is not installed");
  // Wall-clock readings on both sides of each change; the hour before a spring change and the
  // hour after it are where taking the reading as UTC to find the offset goes wrong.
  const std::vector<std::pair<const char*, std::vector<std::string>>> zones = {
      {"Asia/Kolkata", {"2024-02-29T13:05:09", "1970-01-01T05:30:00"}},
      {"Europe/Berlin",
       {"2024-03-31T00:59:59", "2024-03-31T01:30:00", "2024-03-31T03:30:00", "2024-07-01T12:00:00",
        "2024-10-27T01:30:00", "2024-10-27T03:30:00", "2024-12-31T23:59:59"}},
      {"America/St_Johns",
       {"2024-03-10T01:30:00", "2024-03-10T03:30:00", "2024-03-10T04:30:00", "2024-11-03T00:30:00",
        "2024-11-03T03:00:00"}},
  };
  for (const auto& [zone, texts] : zones) {
    ScopedTZ tz(zone);
    // Must run after tz is set, because these texts name no zone and Python takes it from the
    // environment.
    const std::vector<int64_t> python = PythonSeconds(texts);
    // Fatal, so that python[i] below stays in range if the script gave fewer lines.
    ASSERT_EQ(python.size(), texts.size()) << zone;
    for (size_t i = 0; i < texts.size(); ++i) {
      PRExplodedTime t{};
      // Starts as true, the wrong answer for these texts, so the parser has to write the flag.
      bool hasZone = true;
      ASSERT_EQ(dateUtil::parseIsoDateTime(Text(texts[i]), t, &hasZone), NS_OK) << texts[i];
      EXPECT_FALSE(hasZone);
      EXPECT_EQ(Seconds(t), python[i]) << zone << " " << texts[i];
      EXPECT_EQ(Seconds(t), DateSeconds(texts[i])) << zone << " " << texts[i];
      nsCString again;
      dateUtil::formatIsoDateTime(t, again, false);
      // The clock reading must come back unchanged, which fails if the offset was taken from the
      // wrong side of a change.
      EXPECT_EQ(Std(again), texts[i]) << zone;
    }
  }
  {
    // A reading in the spring gap moves forward by the gap, as Python reads it too.
    ScopedTZ tz("Europe/Berlin");
    // At 02:00 clocks jump to 03:00, so 02:30 does not exist that day. Read with the offset before
    // the change, +01:00, it is 01:30 UTC, and that instant is 03:30 at +02:00.
    PRExplodedTime t{};
    ASSERT_EQ(dateUtil::parseIsoDateTime(NS_LITERAL_CSTRING("2024-03-31T02:30:00"), t, nullptr), NS_OK);
    // at() throws when Python returned nothing, where an index would read past the end.
    EXPECT_EQ(Seconds(t), PythonSeconds({"2024-03-31T02:30:00"}).at(0));
    nsCString again;
    dateUtil::formatIsoDateTime(t, again, true);
    EXPECT_EQ(Std(again), "2024-03-31T03:30:00+02:00");
  }
  {
    // parseIsoDate: midnight local time of that day.
    ScopedTZ tz("America/St_Johns");
    // The clock fields start at 5, so the zeros expected below show that parsing a date resets
    // them.
    PRExplodedTime t = Fields(1999, 5, 5, 5, 5, 5, 5);
    bool hasZone = true;
    ASSERT_EQ(dateUtil::parseIsoDate(NS_LITERAL_CSTRING("2024-02-29"), t, &hasZone), NS_OK);
    EXPECT_FALSE(hasZone);
    EXPECT_EQ(FieldsText(t), "2024-02-29 00:00:00.000000 gmt=-12600 dst=0");
    EXPECT_EQ(Seconds(t), DateSeconds("2024-02-29T00:00:00"));
  }
}

// Moves the clock fields and the offset together. 13:05:09 at zero becomes 18:35:09 at +05:30; the
// second call has to start from that offset and not from zero: 18:35:09 less 5:30 and 3:30 is
// 09:35:09.
TEST(DateUtil, ChangeTzKeepsTheInstantPerThread) {
  PRExplodedTime t = Fields(2024, 1, 29, 13, 5, 9);
  ASSERT_EQ(dateUtil::changeTz(t, 19800), NS_OK);
  EXPECT_EQ(FieldsText(t), "2024-02-29 18:35:09.000000 gmt=19800 dst=0");
  ASSERT_EQ(dateUtil::changeTz(t, -12600), NS_OK);
  EXPECT_EQ(FieldsText(t), "2024-02-29 09:35:09.000000 gmt=-12600 dst=0");

  // The offset travels in each thread's own slot: threads changing zones at once do not mix.
  auto work = [](int aOffset, std::string* aFailure) {
    // Repeats so that the two threads overlap, and stops at the first failure so that its text is
    // kept.
    for (int i = 0; i < 2000 && aFailure->empty(); ++i) {
      PRExplodedTime time = Fields(2024, 1, 29, 12, 0, 0);
      // Both the stored offset and the instant are checked: 1709208000 is 12:00 UTC on 29 February
      // 2024, the time that each round starts from.
      if (NS_FAILED(dateUtil::changeTz(time, aOffset)) || time.tm_params.tp_gmt_offset != aOffset ||
          Seconds(time) != 1709208000)
        *aFailure = FieldsText(time);
    }
  };
  // Each thread writes to its own string, and both are read after the joins, so no lock is needed.
  std::string failureA, failureB;
  std::thread a(work, 19800, &failureA);
  std::thread b(work, -12600, &failureB);
  a.join();
  b.join();
  EXPECT_EQ(failureA, "");
  EXPECT_EQ(failureB, "");
}

// Shows each field as stored, without carry, and writes the minus sign even when the rest is zero.
// That makes a negative zero visible, which the ISO text hides.
std::string DurationText(const dateUtil::duration& aD) {
  char buf[128];
  std::snprintf(buf, sizeof(buf), "%s%uY %uM %uD %uh %um %us %uus", aD.negative ? "-" : "", aD.years, aD.months,
                aD.days, aD.hours, aD.minutes, aD.seconds, aD.microseconds);
  return buf;
}

dateUtil::duration Duration(uint32_t aY, uint32_t aMo, uint32_t aD, uint32_t aH, uint32_t aMi, uint32_t aS,
                            uint32_t aUs = 0, bool aNegative = false) {
  dateUtil::duration d;
  d.years = aY;
  d.months = aMo;
  d.days = aD;
  d.hours = aH;
  d.minutes = aMi;
  d.seconds = aS;
  d.microseconds = aUs;
  d.negative = aNegative;
  return d;
}

// Fields are not folded into larger units, so 90 minutes stay "PT90M". Microseconds do carry into
// seconds: 1 s and 2500000 us give 3.5. A zero duration is "PT0S" whatever its sign.
TEST(DateUtil, DurationsFormatAndParse) {
  const std::vector<std::pair<dateUtil::duration, std::string>> formats = {
      {Duration(0, 0, 0, 0, 0, 0), "PT0S"},
      {Duration(0, 0, 0, 0, 0, 0, 0, true), "PT0S"},
      {Duration(0, 0, 1, 2, 0, 0), "P1DT2H"},
      {Duration(0, 0, 0, 0, 90, 0), "PT90M"},
      {Duration(0, 0, 0, 0, 0, 0, 500000), "PT0.5S"},
      {Duration(1, 0, 0, 0, 0, 0, 0, true), "-P1Y"},
      {Duration(1, 2, 3, 4, 5, 6, 7), "P1Y2M3DT4H5M6.000007S"},
      {Duration(UINT32_MAX, 0, 0, 0, 0, UINT32_MAX), "P4294967295YT4294967295S"},
      {Duration(0, 0, 0, 0, 0, 1, 2500000), "PT3.5S"},
  };
  for (const auto& [d, expected] : formats) {
    nsCString out(NS_LITERAL_CSTRING("old"));
    dateUtil::formatDuration(d, out);
    EXPECT_EQ(Std(out), expected) << DurationText(d);
  }

  // "M" is read by its place: months in "P5M" and "P1Y5M", but minutes after "T" and also after a
  // day, as in "P1D5M". Leading zeros are accepted up to a fixed number of digits; one more fails,
  // although the value is still 1. 4294967295 fits, and the next number up is refused.
  const std::vector<std::pair<std::string, std::string>> parses = {
      {"PT0S", "0Y 0M 0D 0h 0m 0s 0us"},
      {"P", "0Y 0M 0D 0h 0m 0s 0us"},
      {"PT", "0Y 0M 0D 0h 0m 0s 0us"},
      {"P1DT2H", "0Y 0M 1D 2h 0m 0s 0us"},
      {"PT1.5S", "0Y 0M 0D 0h 0m 1s 500000us"},
      {"PT1.000001S", "0Y 0M 0D 0h 0m 1s 1us"},
      {"P5M", "0Y 5M 0D 0h 0m 0s 0us"},
      {"PT5M", "0Y 0M 0D 0h 5m 0s 0us"},
      {"P1D5M", "0Y 0M 1D 0h 5m 0s 0us"},
      {"P1Y5M", "1Y 5M 0D 0h 0m 0s 0us"},
      {"-P1Y2M", "-1Y 2M 0D 0h 0m 0s 0us"},
      {"P1Y2M3DT4H5M6S", "1Y 2M 3D 4h 5m 6s 0us"},
      {"P4294967295D", "0Y 0M 4294967295D 0h 0m 0s 0us"},
      {"P00000000001D", "0Y 0M 1D 0h 0m 0s 0us"},
      // Failures: order, designators, leftovers, and numbers beyond 32 bits.
      {"P1M1Y", ""},
      {"PT1H1D", ""},
      {"PT1ST", ""},
      {"P1X", ""},
      {"1D", ""},
      {"P1D ", ""},
      {"P1", ""},
      {"PD", ""},
      {"PT.5S", ""},
      {"PT1.S", ""},
      {"PT1.1234567S", ""},
      {"PT1.5H", ""},
      {"--P1D", ""},
      {"P4294967296D", ""},
      {"P99999999999Y", ""},
      {"P000000000001D", ""},
  };
  for (const auto& [text, expected] : parses) {
    // Every field starts at 9 and the sign as negative, so units that the text leaves out must be
    // reset by the parser.
    dateUtil::duration d = Duration(9, 9, 9, 9, 9, 9, 9, true);
    nsresult rv = dateUtil::parseDuration(Text(text), d);
    if (expected.empty()) {
      EXPECT_EQ(rv, NS_ERROR_FAILURE) << text;
    } else {
      EXPECT_EQ(rv, NS_OK) << text;
      EXPECT_EQ(DurationText(d), expected) << text;
    }
  }

  // What the formatter writes reads back, a negative zero as not negative.
  const std::vector<dateUtil::duration> trips = {
      Duration(1, 2, 3, 4, 5, 6, 7, true), Duration(0, 7, 0, 0, 0, 0),     Duration(0, 0, 0, 0, 7, 0),
      Duration(0, 0, 0, 0, 0, 0, 999999),
      Duration(UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, 999999),
      Duration(0, 0, 2, 0, 3, 0),          Duration(0, 0, 0, 0, 0, 0, 0, true),
  };
  // Seven months and seven minutes are both in the list because their texts, "P7M" and "PT7M",
  // differ only by the "T".
  for (const dateUtil::duration& d : trips) {
    nsCString text;
    dateUtil::formatDuration(d, text);
    dateUtil::duration back;
    ASSERT_EQ(dateUtil::parseDuration(text, back), NS_OK) << Std(text);
    dateUtil::duration expected = d;
    // The text "PT0S" has no sign, so the one in the source duration cannot come back.
    if (Std(text) == "PT0S") expected.negative = false;
    EXPECT_EQ(DurationText(back), DurationText(expected)) << Std(text);
  }
}

}  // namespace
