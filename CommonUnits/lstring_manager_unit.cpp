// Finds, converts, classifies and compares pieces of text: separated fields, INI lines, numbers,
// dates, document numbers and CIP codes. Positions are 1-based and a search that fails gives 0,
// which the copying methods turn into an empty text. Conversions first ask a classifier, a regular
// expression compiled on first use and kept in a global, and report a refusal through M. CheckType
// sits on top: it trims the text, then combines classifiers, conversions and lookups in reference
// tables loaded on demand. Patterns and tables are created without a lock. The width macro must
// precede pcre2.h, which uses it to choose the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "lstring_manager_unit.h"

#include <pcre2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <vector>

#include "ldatabase_unit.h"
#include "ltrace_unit.h"

// The constructor stores its own address in SM before this assignment repeats it, so creating
// another manager redirects the global to that one.
TStringManager* SM = new TStringManager();

namespace {
// Unit finalisation: SM goes at program end, and with it the reference tables it loaded.
struct TStringManagerFinalization {
  ~TStringManagerFinalization() { delete SM; }
} StringManagerFinalization;
}  // namespace

// The four tables stay null until a CheckType call needs them. ReferenceLookup creates them and
// ReleaseReferenceTables deletes them, so a pointer copied from here does not outlive that call.
TMyDatabase* GlobDBPays = nullptr;
TMyDatabase* GlobDBPaysWithFCFA = nullptr;
TMyDatabase* GlobDBPsychotropes = nullptr;
TMyDatabase* GlobDBStupefiants = nullptr;

// ------------------------------------------------------------------------------ TRegExpr

struct TRegExpr::TImpl {
  pcre2_code* Code = nullptr;
  // Exec writes every match into this one block, so a TRegExpr must not run two matches at the
  // same time.
  pcre2_match_data* MatchData = nullptr;
  bool Jit = false;
};

// A pattern that does not compile throws nothing: Compiled() turns false and FErrorText says why,
// so callers with a pattern from outside have to ask.
TRegExpr::TRegExpr(const std::string& APattern) : FImpl(std::make_unique<TImpl>()) {
  int errorCode = 0;
  // PCRE2_DOLLAR_ENDONLY matters to all the classifiers below: by default "$" also matches before
  // a final newline, and "123\n" would then pass as a series of digits.
  PCRE2_SIZE errorOffset = 0;
  // Invalid UTF-8 in the pattern itself is refused by the engine; invalid UTF-8 in subjects
  // is tolerated (PCRE2_MATCH_INVALID_UTF), so an accented letter still counts as one
  // character like in a wide-text engine.
  FImpl->Code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(APattern.data()), APattern.size(),
                    PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_DOTALL,
                    &errorCode, &errorOffset, nullptr);
  if (FImpl->Code == nullptr) {
    PCRE2_UCHAR buffer[256];
    // PCRE2 cuts a message that is too long for the buffer but still ends it with a zero, so it
    // can be read as a C string.
    pcre2_get_error_message(errorCode, buffer, sizeof buffer);
    FErrorText = std::string(reinterpret_cast<const char*>(buffer)) + " at offset " +
                 std::to_string(errorOffset);
    return;
  }
  // JIT is an accelerator only: when it is not available the interpreter gives the same
  // answers.
  FImpl->Jit = pcre2_jit_compile(FImpl->Code, PCRE2_JIT_COMPLETE) == 0;
  // Sized from the pattern, so it has room for all its capture groups. If this allocation fails,
  // Compiled() is false although Code is set, and FErrorText stays empty.
  FImpl->MatchData = pcre2_match_data_create_from_pattern(FImpl->Code, nullptr);
}

TRegExpr::~TRegExpr() {
  if (FImpl->MatchData != nullptr) pcre2_match_data_free(FImpl->MatchData);
  if (FImpl->Code != nullptr) pcre2_code_free(FImpl->Code);
}

bool TRegExpr::Compiled() const {
  return FImpl->Code != nullptr && FImpl->MatchData != nullptr;
}

// Searches anywhere in the subject: a pattern meant for the whole text has to carry its own "^"
// and "$". An object that did not compile matches nothing.
bool TRegExpr::Exec(const std::string& ASubject) {
  if (!Compiled()) return false;
  const auto subject = reinterpret_cast<PCRE2_SPTR>(ASubject.data());
  // The JIT entry point skips the argument checks of pcre2_match; subjects need no UTF-8
  // check of their own since the pattern was compiled with PCRE2_MATCH_INVALID_UTF.
  const int rc =
      FImpl->Jit
          ? pcre2_jit_match(FImpl->Code, subject, ASubject.size(), 0, 0, FImpl->MatchData, nullptr)
          : pcre2_match(FImpl->Code, subject, ASubject.size(), 0, 0, FImpl->MatchData, nullptr);
  // Negative results are "no match" or a resource limit: neither is a match.
  return rc >= 0;
}

namespace {

// One pattern object per classifier, compiled on its first use and kept for the whole run.
TRegExpr* DateRegExp = nullptr;
TRegExpr* RealRegExp = nullptr;
TRegExpr* IntegerRegExp = nullptr;
TRegExpr* IntegerSerieRegExp = nullptr;
TRegExpr* EmailAddressRegExp = nullptr;
TRegExpr* TelephoneRegExp = nullptr;
TRegExpr* FactureRegExp = nullptr;
TRegExpr* FactureFARegExp = nullptr;
TRegExpr* FactureScissionRegExp = nullptr;
TRegExpr* AvoirRegExp = nullptr;
TRegExpr* DevisRegExp = nullptr;
TRegExpr* DevisDERegExp = nullptr;
TRegExpr* BooleanRegExp = nullptr;
TRegExpr* SocieteRegExp = nullptr;
TRegExpr* ContactRegExp = nullptr;
TRegExpr* IdCEERegExp = nullptr;

// APattern is a reference to the global slot, so the object made here is found again at the next
// call. APatternText is read only that first time: one slot must go with one pattern text. An
// empty text is refused whatever the pattern.
bool Classify(TRegExpr*& APattern, const char* APatternText, const std::string& St) {
  if (APattern == nullptr) APattern = new TRegExpr(APatternText);
  if (St.empty()) return false;
  return APattern->Exec(St);
}

// Platform trim: spaces and control characters at both ends.
std::string PlatformTrim(const std::string& S) {
  size_t b = 0;
  // The bytes are compared as unsigned: with a signed char, the bytes of an accented letter would
  // be negative, fall under 32 and be trimmed. A text of blanks only ends with b equal to e and
  // gives "".
  size_t e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= 32) --e;
  return S.substr(b, e - b);
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // The year is made to start in March, so the leap day comes last and no month length depends on
  // it. For 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
  // 135080 - 719468 = 0.
  y -= m <= 2 ? 1 : 0;
  // Division truncates towards zero, so negative years are shifted by 399 first to land in the era
  // below.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days before each month counted from March: March gives 2 / 5 = 0, April (153 + 2) / 5 = 31,
  // May (306 + 2) / 5 = 61.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool IsLeapYear(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int32_t DaysInMonth(int64_t y, int32_t m) {
  static const int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month indexes the table directly and must be 1 to 12; DateToSerial tests that range
  // earlier in the same condition.
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Digit strings only (checked by the caller); leading zeros do not count.
bool DigitsToInt64(const std::string& S, int64_t& AValue) {
  // On overflow from_chars leaves AValue as it was and the result is false. CheckType and
  // PieceNumber both initialise or keep a value for that case. A leading minus is accepted too,
  // which CheckType uses.
  const auto r = std::from_chars(S.data(), S.data() + S.size(), AValue);
  return r.ec == std::errc() && r.ptr == S.data() + S.size();
}

template <class T>
int32_t Sign3(T A, T B) {
  // Compares instead of subtracting, since the difference of two distant 64-bit values could
  // overflow and give the wrong sign.
  if (A > B) return 1;
  if (A < B) return -1;
  return 0;
}

}  // namespace

// ------------------------------------------------------------------------------ TStringManager

TStringManager::TStringManager() {
  SM = this;
}

TStringManager::~TStringManager() {
  ReleaseReferenceTables();
  // Cleared only if it still points here, so that destroying an older manager does not take away
  // the one that replaced it.
  if (SM == this) SM = nullptr;
}

int32_t TStringManager::FieldCount(const std::string& Line, char Sep) {
  // The empty line has no field at all, whereas ";" has two empty ones and "a;" has two.
  // SplitFields follows the same rule.
  if (Line.empty()) return 0;
  return 1 + static_cast<int32_t>(std::count(Line.begin(), Line.end(), Sep));
}

std::string TStringManager::GetField(const std::string& Line, int32_t Pos, char Sep) {
  if (Pos < 1) return "";
  int32_t counter = 1;
  size_t i = 0;
  while (i < Line.size() && counter < Pos) {
    if (Line[i] == Sep) ++counter;
    ++i;
  }
  // Too few separators. Otherwise i is just past separator number Pos - 1: in "a;b;c" with Pos 2
  // the loop stops at i = 2 and the field runs to the next ";". A missing field and an empty one
  // both give "".
  if (counter < Pos) return "";
  size_t e = Line.find(Sep, i);
  if (e == std::string::npos) e = Line.size();
  return Line.substr(i, e - i);
}

std::vector<std::string> TStringManager::SplitFields(const std::string& Line, char Sep) {
  std::vector<std::string> fields;
  if (Line.empty()) return fields;
  size_t start = 0;
  while (true) {
    const size_t sep = Line.find(Sep, start);
    if (sep == std::string::npos) {
      // When the line ends with a separator, start equals the size of the line, which is still a
      // valid offset and adds the last, empty field.
      fields.emplace_back(Line, start);
      return fields;
    }
    fields.emplace_back(Line, start, sep - start);
    start = sep + 1;
  }
}

// For FromPos <= ToPos the result holds exactly ToPos - FromPos separators, even where positions
// fall outside the line. Bad indexes are only warned about and the extraction goes on.
std::string TStringManager::ExtractFields(const std::string& Line, int32_t FromPos, int32_t ToPos,
                                          char Sep) {
  const int32_t count = FieldCount(Line, Sep);
  if (!ComprisEntre(FromPos, 1, count) || !ComprisEntre(ToPos, 1, count))
    M->Warning("TStringManager.ExtractFields : Bad indexes");
  std::string result;
  if (FromPos > ToPos) return result;
  // One pass over the line instead of one GetField scan per position; positions outside the
  // fields only contribute their separators.
  if (FromPos < 1) {
    // Counts the positions up to 0, in 64 bits because FromPos may be a very large negative
    // number. With -1 to 1 on "a" there are two (-1 and 0), giving ";;a". When ToPos is itself 0
    // or less, the last position takes no separator after it.
    const int64_t leading = std::min<int64_t>(0, ToPos) - FromPos + 1;
    result.append(static_cast<size_t>(ToPos <= 0 ? leading - 1 : leading), Sep);
  }
  int64_t field = 1;
  size_t start = 0;
  for (size_t i = 0; i <= Line.size() && field <= ToPos && !Line.empty(); ++i) {
    if (i == Line.size() || Line[i] == Sep) {
      if (field >= FromPos) {
        result.append(Line, start, i - start);
        if (field < ToPos) result += Sep;
      }
      ++field;
      start = i + 1;
    }
  }
  // Positions before the first field and past the last one are empty fields.
  const int64_t first = std::max<int64_t>(FromPos, field);
  // The loop already wrote the separator that follows the last real field. For "a;b" with 1 to 4
  // it leaves "a;b;" and field 3, so 4 - 3 = 1 more is added: "a;b;;".
  if (first <= ToPos) result.append(static_cast<size_t>(ToPos - first), Sep);
  return result;
}

std::string TStringManager::ExtractFields(const std::string& Line, int32_t FromPos) {
  // A line with fewer fields than FromPos makes FromPos exceed ToPos and gives "".
  return ExtractFields(Line, FromPos, FieldCount(Line, ';'), ';');
}

// The text looked for comes first and the text searched second. 0 means not found, and an empty
// text on either side counts as not found.
int32_t TStringManager::MyStrPos(const std::string& SSch, const std::string& Ch) {
  if (SSch.empty() || Ch.empty()) return 0;
  const size_t p = Ch.find(SSch);
  return p == std::string::npos ? 0 : static_cast<int32_t>(p + 1);
}

int32_t TStringManager::MyStrPosN(const std::string& SSch, const std::string& Ch, int32_t Nth) {
  if (SSch.empty() || Nth <= 0) return 0;
  size_t from = 0;
  while (true) {
    const size_t p = Ch.find(SSch, from);
    if (p == std::string::npos) return 0;
    if (--Nth == 0) return static_cast<int32_t>(p + 1);
    // Moves on by one byte and not by the length of SSch, so overlapping occurrences count: the
    // second "aa" of "aaaa" is at 2.
    from = p + 1;
  }
}

// Both ends are included and are clamped to the text: "abcdef" from 2 to 4 gives "bcd". A ToPos of
// 0 or less gives "", which the INI methods rely on when a bracket or "=" is not found.
std::string TStringManager::MyStrCopy(const std::string& Source, int32_t FromPos, int32_t ToPos) {
  if (Source.empty() || FromPos > ToPos) return "";
  const int64_t first = std::max<int64_t>(FromPos, 1);
  const int64_t last = std::min<int64_t>(ToPos, static_cast<int64_t>(Source.size()));
  if (first > last) return "";
  return Source.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
}

std::string TStringManager::MyStrCopy(const std::string& Source, int32_t FromPos) {
  return MyStrCopy(Source, FromPos, static_cast<int32_t>(Source.size()));
}

bool TStringManager::BeginsBy(const std::string& Line, const std::string& Pattern) {
  // An empty pattern begins nothing, contrary to the usual prefix test; CompareStrWithBeginsBy
  // needs this so that an empty text does not equal every other.
  if (Line.empty() || Pattern.empty() || Line.size() < Pattern.size()) return false;
  return Line.compare(0, Pattern.size(), Pattern) == 0;
}

bool TStringManager::EndsBy(const std::string& Line, const std::string& Pattern) {
  if (Line.empty() || Pattern.empty() || Line.size() < Pattern.size()) return false;
  return Line.compare(Line.size() - Pattern.size(), Pattern.size(), Pattern) == 0;
}

std::string TStringManager::InvertString(const std::string& AStr) {
  return std::string(AStr.rbegin(), AStr.rend());
}

std::string TStringManager::MonTrim(const std::string& Line, char Sep) {
  size_t b = 0;
  size_t e = Line.size();
  while (b < e && Line[b] == Sep) ++b;
  while (e > b && Line[e - 1] == Sep) --e;
  return Line.substr(b, e - b);
}

std::string TStringManager::MyReplace(const std::string& TheSource, const std::string& ReplaceWhat,
                                      const std::string& ReplaceWith) {
  // An empty ReplaceWhat would be found at each position without moving forward, and the loop
  // would never end.
  if (ReplaceWhat.empty()) return TheSource;
  std::string result;
  size_t from = 0;
  while (true) {
    const size_t p = TheSource.find(ReplaceWhat, from);
    if (p == std::string::npos) break;
    result.append(TheSource, from, p - from);
    result += ReplaceWith;
    // The search continues in the source after the match, never in the inserted text, so
    // ReplaceWith may contain ReplaceWhat: replacing "a" by "aa" in "a" gives "aa" and stops.
    from = p + ReplaceWhat.size();
  }
  result.append(TheSource, from, std::string::npos);
  return result;
}

std::string TStringManager::SlashNToCR(const std::string& AString) {
  return MyReplace(AString, "\\n", "\r\n");
}

std::string TStringManager::FilterOutCharacters(const std::string& AStr,
                                                const std::string& AcceptedChars) {
  // One entry per byte value, indexed as unsigned char because a plain char may be negative.
  // Filtering goes byte by byte, so a multi-byte UTF-8 letter is accepted through its individual
  // bytes.
  bool accepted[256] = {};
  for (char c : AcceptedChars) accepted[static_cast<unsigned char>(c)] = true;
  std::string result;
  for (char c : AStr)
    if (accepted[static_cast<unsigned char>(c)]) result += c;
  return result;
}

// ------------------------------------------------------------------------------ INI lines

std::string TStringManager::IniLineGetType(const std::string& Line) {
  const std::string trimmed = MonTrim(Line, ' ');
  if (BeginsBy(trimmed, "[") && EndsBy(trimmed, "]")) return "section";
  // Tested before the "=" so that a commented-out pair such as ";a=b" remains a comment. Blank
  // lines count as comments too.
  if (trimmed.empty() || BeginsBy(trimmed, "'") || BeginsBy(trimmed, ";")) return "comment";
  if (Line.find('=') != std::string::npos) return "keyvalue";
  return "error";
}

std::string TStringManager::IniLineGetSection(const std::string& Line) {
  // For "[abc]" the brackets are at 1 and 5, so characters 2 to 4 are copied. Without a closing
  // bracket the end is -1 and the result is "".
  return MyStrCopy(Line, MyStrPos("[", Line) + 1, MyStrPos("]", Line) - 1);
}

std::string TStringManager::IniLineGetKey(const std::string& Line) {
  return MyStrCopy(Line, 1, MyStrPos("=", Line) - 1);
}

std::string TStringManager::IniLineGetValue(const std::string& Line) {
  return GetField(Line, 2, '=');
}

// ------------------------------------------------------------------------------ Conversions

std::string TStringManager::TransformePointEnVirgule(const std::string& St) {
  std::string r = St;
  std::replace(r.begin(), r.end(), '.', ',');
  return r;
}

std::string TStringManager::TransformeVirguleEnPoint(const std::string& St) {
  std::string r = St;
  std::replace(r.begin(), r.end(), ',', '.');
  return r;
}

double TStringManager::MyStrToFloat(const std::string& TheStr) {
  // Either separator is accepted on input: the text is first brought to DecimalSeparator, and it
  // is this converted form that the error message shows.
  std::string text = TheStr;
  if (DecimalSeparator == ',')
    text = TransformePointEnVirgule(text);
  else if (DecimalSeparator == '.')
    text = TransformeVirguleEnPoint(text);
  if (IsAReal(text)) {
    // The classifier admits one separator, point or comma; from_chars wants a point and never
    // looks at the C locale.
    const std::string plain = TransformeVirguleEnPoint(text);
    double value = 0;
    const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (r.ec == std::errc() && r.ptr == plain.data() + plain.size()) return value;
    if (r.ec == std::errc::result_out_of_range) {
      // Too small for a double gives zero, too large the infinity of its sign.
      const bool negative = plain[0] == '-';
      // The classifier admits no exponent and no superfluous leading zero, so the first digit
      // settles the case: "0," followed by hundreds of zeros can only be too small, and a number
      // starting with 1 to 9 can only be too large.
      const bool tiny = plain[negative ? 1 : 0] == '0';
      if (tiny) return negative ? -0.0 : 0.0;
      return negative ? -HUGE_VAL : HUGE_VAL;
    }
  }
  M->Error("TStringManager.MyStrToFloat : " + text + " is not a real");
  return 0;
}

// A 0 may be a real zero or a refused text, so a caller that must tell them apart asks IsAInteger
// and checks the range itself. "007", "+5", "-0" and "" are all refused with a warning.
int32_t TStringManager::MyStrToInt(const std::string& TheStr) {
  if (IsAInteger(TheStr)) {
    int32_t value = 0;
    const auto r = std::from_chars(TheStr.data(), TheStr.data() + TheStr.size(), value);
    if (r.ec == std::errc() && r.ptr == TheStr.data() + TheStr.size()) return value;
  }
  // Texts outside the signed 32-bit range are no integer for this conversion either.
  M->Warning("TStringManager.MyStrToInt : " + TheStr + " is not an integer");
  return 0;
}

std::string TStringManager::FormatRealString(const std::string& TheString, char Sep,
                                             int32_t NbDec) {
  std::string text = TheString;
  if (Sep == ',')
    text = TransformePointEnVirgule(text);
  else if (Sep == '.')
    text = TransformeVirguleEnPoint(text);
  // Only a number with more than NbDec decimals is rewritten. Others come back with just their
  // separator changed, with no padding: "1,5" for two decimals stays "1,5".
  if (IsAReal(text) && FieldCount(text, Sep) > 1 &&
      static_cast<int64_t>(GetField(text, 2, Sep).size()) > NbDec) {
    double value = MyStrToFloat(text);
    const double scale = std::pow(10.0, NbDec);
    // With two decimals, 0.125 becomes 12.5, then 12, and finally 0.12, while 0.375 becomes 37.5,
    // then 38, and 0.38. The test below leaves the value unrounded when scaling overflows, or when
    // a very negative NbDec makes the scale 0.
    const double scaled = value * scale;
    // nearbyint under the default rounding mode sends halves to the even neighbour.
    if (std::isfinite(scaled) && scale != 0) value = std::nearbyint(scaled) / scale;
    return FloatToStr(value);
  }
  return text;
}

namespace {
// The date in TheFormat ("jj", "mm", "aaaa") as days since 30 December 1899; false when it is
// no calendar date.
bool DateToSerial(TStringManager& S, const std::string& TheDate, const std::string& TheFormat,
                  double& AValue) {
  // The places of the three tokens in TheFormat, which must contain them all, say where to cut
  // TheDate. "jj/mm/aaaa" gives 7, 4 and 1, so "31/12/1999" is cut into "1999", "12" and "31". The
  // characters between them are not compared.
  const int32_t py = S.MyStrPos("aaaa", TheFormat);
  const int32_t pm = S.MyStrPos("mm", TheFormat);
  const int32_t pd = S.MyStrPos("jj", TheFormat);
  const std::string ys = S.MyStrCopy(TheDate, py, py + 3);
  const std::string ms = S.MyStrCopy(TheDate, pm, pm + 1);
  const std::string ds = S.MyStrCopy(TheDate, pd, pd + 1);
  if (!S.IsAIntegerSerie(ys) || !S.IsAIntegerSerie(ms) || !S.IsAIntegerSerie(ds)) return false;
  int64_t y = 0, m = 0, d = 0;
  // The order counts: the month is known to be 1 to 12 before DaysInMonth uses it as an index.
  if (DigitsToInt64(ys, y) && DigitsToInt64(ms, m) && DigitsToInt64(ds, d) && y >= 1 &&
      y <= 1000000 && m >= 1 && m <= 12 && d >= 1 && d <= 31 &&
      d <= DaysInMonth(y, static_cast<int32_t>(m))) {
    // 30/12/1899 is day 0, hence 01/01/1900 is 2.
    AValue = static_cast<double>(DaysFromCivil(y, m, d) - DaysFromCivil(1899, 12, 30));
    return true;
  }
  return false;
}
}  // namespace

double TStringManager::MyStrToDate(const std::string& TheDate, const std::string& TheFormat) {
  double value = 0;
  if (DateToSerial(*this, TheDate, TheFormat, value)) return value;
  // A day the month does not have (31/02) cannot be encoded either.
  M->Error("erreur encodage date : ", TheDate);
  // 0 is also the serial of 30/12/1899, so the result alone does not reveal a failure.
  return 0;
}

bool TStringManager::RegexMatch(const std::string& Regex, const std::string& Subject) {
  // Compiled anew at each call, unlike the classifiers, because the pattern varies.
  TRegExpr pattern(Regex);
  if (!pattern.Compiled()) {
    M->Warning("TStringManager.RegexMatch : bad regular expression : " + Regex + " : " +
               pattern.ErrorText());
    return false;
  }
  // An empty subject never matches, not even "^$", in line with the classifiers.
  if (Subject.empty()) return false;
  return pattern.Exec(Subject);
}

// A likeness from 0 to 100, where higher means closer. Each pair of equal bytes in the two texts
// is a link; the least crossed link is kept again and again, those that conflict with it are
// removed, and the number kept is set against the two lengths.
double TStringManager::Distance(const std::string& StrA, const std::string& StrB) {
  if (StrA.empty() && StrB.empty()) return 100;
  // Links in list order: by position in StrA, then in StrB. The crossing counts of every
  // remaining link are computed per round with two sweeps over a Fenwick tree instead of
  // comparing every pair, which gives the same counts in n log n; 64-bit counters since the
  // counts accumulate over the rounds.
  struct TL {
    int32_t A, B;
    int64_t NbCross;
  };
  // The exact number of links is worked out before any is stored: the limit can be tested without
  // allocating, and after the reserve no push_back has to reallocate. "aaa" against "aa" makes 6.
  int64_t total = 0;
  {
    int64_t countB[256] = {};
    for (char c : StrB) ++countB[static_cast<unsigned char>(c)];
    for (char c : StrA) total += countB[static_cast<unsigned char>(c)];
  }
  // One pairing per pair of equal bytes: past this many (2 GiB of pairings) the texts are far
  // beyond what the likeness is meant for, and the memory could not be had anyway.
  constexpr int64_t CONST_MAX_LINKS = int64_t{1} << 27;
  std::vector<TL> links;
  try {
    if (total > CONST_MAX_LINKS) throw std::bad_alloc();
    links.reserve(static_cast<size_t>(total));
  } catch (const std::exception&) {
    M->Error("TStringManager.Distance : texts too long");
    return 0;
  }
  {
    // Positions are listed in ascending order for each byte value, so the links come out sorted by
    // A, then B. The sweeps need links of equal A side by side, and erase_if preserves that order.
    std::vector<int32_t> posB[256];
    for (size_t j = 0; j < StrB.size(); ++j)
      posB[static_cast<unsigned char>(StrB[j])].push_back(static_cast<int32_t>(j + 1));
    for (size_t i = 0; i < StrA.size(); ++i)
      for (int32_t j : posB[static_cast<unsigned char>(StrA[i])])
        links.push_back({static_cast<int32_t>(i + 1), j, 0});
  }
  const size_t nB = StrB.size();
  std::vector<int64_t> tree(nB + 1);
  auto add = [&](int32_t b) {
    // k & (~k + 1) isolates the lowest set bit. From 6 (binary 110) an insertion climbs to 8,
    // while a prefix sum goes down from 6 to 4, then to 0. Indexes start at 1, since 0 has no set
    // bit and would never advance.
    for (size_t k = static_cast<size_t>(b); k <= nB; k += k & (~k + 1)) ++tree[k];
  };
  auto prefix = [&](int32_t b) {  // links inserted with B <= b
    int64_t s = 0;
    for (size_t k = static_cast<size_t>(b); k > 0; k -= k & (~k + 1)) s += tree[k];
    return s;
  };
  int64_t finals = 0;
  // The link kept meets its own removal condition, so each round removes at least one and the loop
  // ends. NbCross is not reset: the choice rests on the counts added up over all rounds so far.
  while (!links.empty()) {
    const size_t n = links.size();
    // K.A <= L.A and K.B >= L.B: sweep A upwards, a whole group of equal A first.
    std::fill(tree.begin(), tree.end(), 0);
    int64_t inserted = 0;
    for (size_t g = 0; g < n;) {
      size_t h = g;
      while (h < n && links[h].A == links[g].A) add(links[h++].B), ++inserted;
      // The links inserted so far minus those with a smaller B leaves those with B at or above
      // this one. The group of equal A is inserted beforehand, so links that share a byte of StrA
      // count as conflicting.
      for (size_t k = g; k < h; ++k) links[k].NbCross += inserted - prefix(links[k].B - 1);
      g = h;
    }
    // K.A >= L.A and K.B <= L.B: sweep A downwards. L itself was counted in both sweeps.
    std::fill(tree.begin(), tree.end(), 0);
    for (size_t g = n; g > 0;) {
      size_t h = g;
      while (h > 0 && links[h - 1].A == links[g - 1].A) add(links[--h].B);
      for (size_t k = h; k < g; ++k) links[k].NbCross += prefix(links[k].B) - 1;
      g = h;
    }
    size_t best = 0;
    // The strict comparison gives ties to the first link in list order, which keeps the result
    // repeatable.
    for (size_t k = 1; k < n; ++k)
      if (links[k].NbCross < links[best].NbCross) best = k;
    const int32_t bA = links[best].A;
    const int32_t bB = links[best].B;
    ++finals;
    // Removes the links that cross the one kept or share either of its ends. What remains lies
    // entirely before it or entirely after it in both texts, so no byte is paired twice.
    std::erase_if(
        links, [&](const TL& L) { return (L.A <= bA && L.B >= bB) || (L.A >= bA && L.B <= bB); });
  }
  // Two identical texts of n bytes keep n links: n * 200 / 2n = 100. "abc" against "acb" keeps "a"
  // and "b", as "c" crosses "b", and gives 2 * 200 / 6, about 66.7.
  return static_cast<double>(finals) * 200.0 /
         (static_cast<double>(StrA.size()) + static_cast<double>(StrB.size()));
}

// ------------------------------------------------------------------------------ Classifiers

bool TStringManager::IsADate(const std::string& St) {
  // Checks the shape only: "31/02/2024" and even "39/19/2024" pass. Whether the day exists is
  // decided by DateToSerial.
  return Classify(DateRegExp, R"(^[0-3][0-9]/[0-1][0-9]/[1-2][0-9]{3}$)", St);
}

bool TStringManager::IsAReal(const std::string& St) {
  // Accepts "0", "12", "-0,5" and "12.50"; refuses "007", "-0", ",5", "5," and "1e3". Every text
  // that IsAInteger accepts is accepted here too, which lets CompareTypedSortKeys fall back from
  // integers to reals.
  return Classify(RealRegExp, R"(^\-?0[\.\,][0-9]+$|^0$|^\-?[1-9][0-9]*([\.\,][0-9]+)?$)", St);
}

bool TStringManager::IsAInteger(const std::string& St) {
  if (IntegerRegExp == nullptr) IntegerRegExp = new TRegExpr(R"(^0$|^\-?[1-9][0-9]*$)");
  // Twenty bytes hold any signed 64-bit value, a minus and 19 digits, but also 20-digit numbers
  // beyond that range, so a conversion still has to check for overflow.
  if (St.empty() || St.size() > 20) return false;
  return IntegerRegExp->Exec(St);
}

bool TStringManager::IsAIntegerSerie(const std::string& St) {
  return Classify(IntegerSerieRegExp, R"(^[0-9]+$)", St);
}

bool TStringManager::IsAnEmailAddress(const std::string& St) {
  return Classify(EmailAddressRegExp, R"(^[a-z0-9._\-]+@[a-z0-9._\-]{2,}\.[a-z]{2,4}$)", St);
}

bool TStringManager::IsATelephoneNumber(const std::string& St) {
  return Classify(TelephoneRegExp, R"(^\+?[ \.0-9]{6}[ \.0-9]*$)", St);
}

bool TStringManager::IsAFactureNumber(const std::string& St) {
  return Classify(FactureRegExp, R"(^FA[1-9][0-9]{4}$)", St);
}

bool TStringManager::IsAFactureFANumber(const std::string& St) {
  return Classify(FactureFARegExp, R"(^FA0[1-9][0-9]{4}$)", St);
}

bool TStringManager::IsAFactureScissionNumber(const std::string& St) {
  // Overlaps the pattern above: "FA012345" matches both, while "FA123456" and "FA0123456" match
  // only this one. Code that tells the kinds apart has to test IsAFactureFANumber first.
  return Classify(FactureScissionRegExp, R"(^FA0?[0-9]{6}$)", St);
}

bool TStringManager::IsAAvoirNumber(const std::string& St) {
  return Classify(AvoirRegExp, R"(^AV[0-9]{3}[0-9]?$)", St);
}

bool TStringManager::IsADevisNumber(const std::string& St) {
  return Classify(DevisRegExp, R"(^DE[0-9]{4}[0-9]?$)", St);
}

bool TStringManager::IsADevisDENumber(const std::string& St) {
  // Six digits beginning with 0, where IsADevisNumber takes four or five, so no text matches both.
  return Classify(DevisDERegExp, R"(^DE0[0-9]{5}$)", St);
}

bool TStringManager::IsABoolean(const std::string& St) {
  return Classify(BooleanRegExp, R"(^true$|^false$)", St);
}

bool TStringManager::IsACorrectSocieteName(const std::string& St) {
  return Classify(SocieteRegExp, R"(^[ A-Z0-9\-\.']{4}[ A-Z0-9\-\.']*$)", St);
}

bool TStringManager::IsACorrectContactName(const std::string& St) {
  // Unlike a company name, a contact name may contain digits only from its fifth character on.
  return Classify(ContactRegExp, R"(^[ A-Z\-\.']{4}[ A-Z0-9\-\.']*$)", St);
}

bool TStringManager::IsACorrectIdCEE(const std::string& St) {
  return Classify(IdCEERegExp, R"(^[A-Z]{2}[0-9]{11}$)", St);
}

namespace {
bool CheckCipKey(TStringManager& S, const std::string& St, size_t ALength) {
  const std::string code = PlatformTrim(St);
  if (code.size() != ALength || !S.IsAIntegerSerie(code)) return false;
  int32_t sum = 0;
  // Weights run 2, 3, 4 and so on, leaving out the last digit, which is the key; a remainder of 10
  // counts as 0. For "1234562": 2 + 6 + 12 + 20 + 30 + 42 = 112, and 112 % 11 = 2, the last digit.
  for (size_t i = 0; i + 1 < ALength; ++i) sum += (code[i] - '0') * static_cast<int32_t>(i + 2);
  return (sum % 11) % 10 == code[ALength - 1] - '0';
}
}  // namespace

bool TStringManager::IsACIP(const std::string& St) {
  return IsACIP7(St) || IsACIP13(St);
}

bool TStringManager::IsACIP7(const std::string& St) {
  return CheckCipKey(*this, St, 7);
}

bool TStringManager::IsACIP13(const std::string& St) {
  return CheckCipKey(*this, St, 13);
}

bool TStringManager::IsASpecialite(const std::string& ACip) {
  // Looks at the first character only, and does not check that the text is a CIP.
  return BeginsBy(ACip, "3");
}

bool TStringManager::IsAEcheance(const std::string& AEcheance) {
  return AEcheance == "comptant" || AEcheance == "30jours";
}

// ------------------------------------------------------------------------------ Comparison

namespace {
// Bits of FKnownValues, one for each converted value already cached. They are separate from the
// TKind bits, which record classifications.
enum : uint8_t { kvInteger = 1, kvReal = 2, kvDate = 4, kvPiece = 8 };
}  // namespace

void TTypedSortKey::Classify(TKind AKind) const {
  // Marks the kind as tested whatever the outcome, while FKinds receives only the positive
  // answers. A negative answer is thus remembered as well, and the pattern need not run again on
  // each comparison of a sort.
  FKnownKinds |= AKind;
  const std::string& t = *FText;
  bool is = false;
  switch (AKind) {
    case skInteger:
      is = SM->IsAInteger(t);
      break;
    case skReal:
      is = SM->IsAReal(t);
      break;
    case skDate:
      is = SM->IsADate(t);
      break;
    case skAvoir:
      is = SM->IsAAvoirNumber(t);
      break;
    case skDevis:
      is = SM->IsADevisNumber(t);
      break;
    case skFacture:
      is = SM->IsAFactureNumber(t);
      break;
    case skFactureFA:
      is = SM->IsAFactureFANumber(t);
      break;
    case skFactureScission:
      is = SM->IsAFactureScissionNumber(t);
      break;
  }
  if (is) FKinds |= AKind;
}

bool TTypedSortKey::Integer(int64_t& AValue) const {
  if ((FKnownValues & kvInteger) == 0) {
    FKnownValues |= kvInteger;
    // Expects a text already classified as an integer, so only overflow can fail here. The failure
    // is cached in FIntegerFits, and the caller must ignore AValue when the result is false.
    const auto r = std::from_chars(FText->data(), FText->data() + FText->size(), FInteger);
    FIntegerFits = r.ec == std::errc();
  }
  AValue = FInteger;
  return FIntegerFits;
}

double TTypedSortKey::Real() const {
  if ((FKnownValues & kvReal) == 0) {
    FKnownValues |= kvReal;
    FReal = SM->MyStrToFloat(*FText);
  }
  return FReal;
}

double TTypedSortKey::Date() const {
  if ((FKnownValues & kvDate) == 0) {
    // An impossible date is converted again at each comparison, so that it is reported each
    // time.
    if (!DateToSerial(*SM, *FText, "jj/mm/aaaa", FDate))
      return SM->MyStrToDate(*FText, "jj/mm/aaaa");
    FKnownValues |= kvDate;
  }
  return FDate;
}

int64_t TTypedSortKey::PieceNumber() const {
  if ((FKnownValues & kvPiece) == 0) {
    FKnownValues |= kvPiece;
    // Skips the two-letter prefix; leading zeros drop out, so "FA012345" gives 12345. The patterns
    // allow at most seven digits, far from overflow.
    DigitsToInt64(SM->MyStrCopy(*FText, 3), FPieceNumber);
  }
  return FPieceNumber;
}

// Tries integers, reals, dates, then document numbers, and uses a type only if both texts have it;
// otherwise bytes decide. Only the sign of the result has meaning. A 0 does not imply equal texts:
// "AV123" and "AV0123" have the same number.
int32_t CompareTypedSortKeys(const TTypedSortKey& A, const TTypedSortKey& B) {
  const std::string& s1 = A.Text();
  const std::string& s2 = B.Text();
  // Identical texts stop here, so two equal impossible dates are not converted and raise no error.
  if (s1 == s2) return 0;
  using K = TTypedSortKey;
  if (A.Is(K::skInteger) && B.Is(K::skInteger)) {
    int64_t a = 0, b = 0;
    const bool fits1 = A.Integer(a);
    const bool fits2 = B.Integer(b);
    if (fits1 && fits2) return Sign3(a, b);
    // Beyond the 64-bit range the values are compared as reals below.
  }
  if (A.Is(K::skReal) && B.Is(K::skReal)) {
    // Mixed pairs such as "5" and "4,5" arrive here too. Two infinities of the same sign subtract
    // to NaN, which fails both tests and gives 0.
    const double d = A.Real() - B.Real();
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
  }
  if (A.Is(K::skDate) && B.Is(K::skDate)) {
    // Separate statements fix the order of the reports when both dates are impossible; within one
    // expression the order of the two calls would be unspecified.
    const double d1 = A.Date();
    const double d2 = B.Date();
    const double d = d1 - d2;
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
  }
  // FA before scission, since "FA012345" is both. Two documents of different kinds, say "AV123"
  // and "DE1234", match no common kind and are compared as bytes.
  for (K::TKind kind : {K::skAvoir, K::skDevis, K::skFacture, K::skFactureFA, K::skFactureScission})
    if (A.Is(kind) && B.Is(kind)) return Sign3(A.PieceNumber(), B.PieceNumber());
  const size_t common = std::min(s1.size(), s2.size());
  for (size_t i = 0; i < common; ++i) {
    // Read as unsigned, so accented UTF-8 bytes sort after ASCII on every platform, whether char
    // is signed or not.
    const int32_t c1 = static_cast<unsigned char>(s1[i]);
    const int32_t c2 = static_cast<unsigned char>(s2[i]);
    if (c1 != c2) return c1 - c2;
  }
  return s1.size() < s2.size() ? -1 : (s1.size() > s2.size() ? 1 : 0);
}

int32_t TStringManager::CompareStringsWithTypeDetection(const std::string& St1,
                                                        const std::string& St2) {
  return CompareTypedSortKeys(TTypedSortKey(St1), TTypedSortKey(St2));
}

int32_t TStringManager::CompareStrWithBeginsBy(const std::string& St1, const std::string& St2) {
  // A text equals any non-empty beginning of itself. That equality is not transitive: "12" equals
  // both "123" and "124", which differ from each other, so this comparison does not define an
  // order to sort by.
  if (BeginsBy(St1, St2) || BeginsBy(St2, St1)) return 0;
  return CompareStringsWithTypeDetection(St1, St2);
}

// ------------------------------------------------------------------------------ CheckType

bool IsPatternMetaChar(char c) {
  // These are the characters with a meaning outside square brackets. BuildLiteralPattern never
  // opens a class, so "-" needs no escape.
  switch (c) {
    case '\\':
    case '^':
    case '$':
    case '.':
    case '|':
    case '?':
    case '*':
    case '+':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

std::string BuildLiteralPattern(const std::string& AValue) {
  // The anchors make the whole field match and not just a part of it: "Abc (x)" becomes "^ABC
  // \(X\)$". Only ASCII letters are put in capitals; accented bytes stay as they are.
  std::string p = "^";
  for (char c : AValue) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (IsPatternMetaChar(c)) p += '\\';
    p += c;
  }
  p += '$';
  return p;
}

void TStringManager::ReleaseReferenceTables() {
  for (TMyDatabase** table :
       {&GlobDBPays, &GlobDBPaysWithFCFA, &GlobDBPsychotropes, &GlobDBStupefiants}) {
    // Deleting a table that was never loaded does nothing. The pointer is then reset, so a later
    // lookup loads the file again instead of using a deleted table.
    delete *table;
    *table = nullptr;
  }
}

bool TStringManager::ReferenceLookup(TMyDatabase*& ATable, const char* AFileName,
                                     const char* AField, const std::string& AValue) {
  // Loaded once per run, whatever the answer; a missing file leaves an empty table that is
  // not looked for again.
  if (ATable == nullptr) ATable = new TMyDatabase(AFileName);
  // The value is escaped and anchored, so a text such as "." is looked up as a point and does not
  // match every one-character field.
  ATable->Query(AField, BuildLiteralPattern(AValue), qmRegExp);
  return ATable->QueryGetResultCount() >= 1;
}

bool TStringManager::CheckType(const std::string& AStr, TTypesSimples AType) {
  const std::string v = MonTrim(AStr, ' ');
  // Combined types call CheckType again with the trimmed text; trimming it a second time changes
  // nothing.
  auto ct = [&](TTypesSimples T) { return CheckType(v, T); };
  switch (AType) {
    case tsUndefined:
      return false;
    case tsEmpty:
      return v.empty();
    case tsNotEmpty:
      return !v.empty();
    case tsDefault:
      return true;
    case tsInteger:
      return IsAInteger(v);
    case tsNotInteger:
      return !IsAInteger(v);
    case tsReal:
      return IsAReal(v);
    case tsNotReal:
      return !IsAReal(v);
    case tsBoolean:
      return IsABoolean(v);
    case tsString:
      return true;
    case tsPositiveInteger:
    case tsStrictlyPositiveInteger:
    case tsNegativeInteger: {
      if (!IsAInteger(v)) return false;
      // Integers beyond 32 bits keep their sign: the comparison with 0 is by value.
      int64_t n = 0;
      // The text is known to be an integer, so failure here means more than 64 bits: the first
      // character gives the sign, and 1 or -1 is enough for the tests below. 0 counts as both
      // positive and negative.
      if (!DigitsToInt64(v, n)) n = v[0] == '-' ? -1 : 1;
      if (AType == tsPositiveInteger) return n >= 0;
      if (AType == tsStrictlyPositiveInteger) return n > 0;
      return n <= 0;
    }
    case tsIntegerOrEmpty:
      return IsAInteger(v) || v.empty();
    case tsIntegerSerie:
      return IsAIntegerSerie(v);
    case tsNotIntegerSerie:
      return !IsAIntegerSerie(v);
    case tsNotIntegerNotEmpty:
      return ct(tsNotInteger) && ct(tsNotEmpty);
    case tsNegativeIntegerOrEmpty:
      return ct(tsNegativeInteger) || ct(tsEmpty);
    case tsPositiveReal:
      return IsAReal(v) && MyStrToFloat(v) >= 0;
    case tsPositiveRealOrEmpty:
      return ct(tsEmpty) || ct(tsPositiveReal);
    case tsStrictlyPositiveReal:
      return IsAReal(v) && MyStrToFloat(v) > 0;
    case tsPseudoReal:
      // Also accepts a number still being typed: "12," passes when DecimalSeparator is a comma.
      // The test for empty text must come before back().
      return IsAReal(v) ||
             (!v.empty() && v.back() == DecimalSeparator && IsAInteger(v.substr(0, v.size() - 1)));
    case tsPseudoRealOrEmpty:
      return ct(tsPseudoReal) || v.empty();
    case tsRealBetterThanOne:
      return IsAReal(v) && MyStrToFloat(v) >= 1;
    case tsNegativeReal:
      return IsAReal(v) && MyStrToFloat(v) <= 0;
    case tsStrictlyNegativeReal:
      return IsAReal(v) && MyStrToFloat(v) < 0;
    case tsZeroOrEmpty:
      return v == "0" || ct(tsEmpty);
    case tsNotZero:
      return v != "0";
    case tsNegativeRealOrNotReal:
      return ct(tsNegativeReal) || ct(tsNotReal);
    case tsRealNotBetterThanOne:
      // The plain negation, so a text that is no real at all passes as well.
      return !ct(tsRealBetterThanOne);
    case tsPhoneNumber:
      return IsATelephoneNumber(v);
    case tsPhoneNumberOrEmpty:
      return IsATelephoneNumber(v) || v.empty();
    case tsNotPhoneNumber:
      return !IsATelephoneNumber(v);
    case tsNotPhoneNumberNotEmpty:
      return !IsATelephoneNumber(v) && ct(tsNotEmpty);
    case tsEmail:
      return IsAnEmailAddress(v);
    case tsEmailOrEmpty:
      return IsAnEmailAddress(v) || v.empty();
    case tsNotEmailNotEmpty:
      return !IsAnEmailAddress(v) && ct(tsNotEmpty);
    case tsCountryName:
      return ReferenceLookup(GlobDBPays, "./Data/Pays.db", "Nom Pays", v);
    case tsCountryNameOrEmpty:
      return ct(tsCountryName) || ct(tsEmpty);
    case tsNotCountryNameNotEmpty:
      return !ct(tsCountryNameOrEmpty);
    case tsNotCountryName:
      return !ct(tsCountryName);
    case tsPaysWithFCFA:
      return ReferenceLookup(GlobDBPaysWithFCFA, "./Data/PaysFCFA.db", "Nom Pays", v);
    case tsClientCode:
      return IsAIntegerSerie(v) && v.size() == 4;
    case tsNotClientCode:
      return !ct(tsClientCode);
    case tsNotClientCodeNotEmpty:
      return !ct(tsClientCode) && ct(tsNotEmpty);
    case tsClientCodeOrEmpty:
      return ct(tsClientCode) || ct(tsEmpty);
    case tsDate:
      return IsADate(v);
    case tsNotDate:
      return !IsADate(v);
    case tsCIP:
      return IsACIP(v);
    case tsNotCIP:
      return !IsACIP(v);
    case tsCIPNotPsy:
      // The CIP test comes first, so the table is loaded and queried only for a well-formed code.
      return ct(tsCIP) && !ct(tsPsychotrope);
    case tsNotCIPNotEmpty:
      return !ct(tsCIP) && ct(tsNotEmpty);
    case tsNotCIPOrPsy:
      return !ct(tsCIP) || ct(tsPsychotrope);
    case tsPsychotrope:
      return ReferenceLookup(GlobDBPsychotropes, "./Data/Psychotropes.db", "Cip", v);
    case tsStupefiant:
      return ReferenceLookup(GlobDBStupefiants, "./Data/Stupefiants.db", "Cip", v);
    case tsStupefiantOrEmpty:
      return ct(tsStupefiant) || ct(tsEmpty);
    case tsNotCIPNotEmptyOrPsy:
      // A CIP or an empty text passes only if the table lists it; any other text passes without a
      // lookup.
      if (ct(tsCIP) || ct(tsEmpty)) return ct(tsPsychotrope);
      return true;
    case tsPara:
      // A valid CIP is never empty, so v[0] is read only after that test.
      return ct(tsCIP) && v[0] != '3';
    case tsSpecialite:
      return IsASpecialite(v);
    case tsFactureNumber:
      return IsAFactureNumber(v);
    case tsFactureAllTypesNumber:
      return IsAFactureNumber(v) || IsAFactureFANumber(v) || IsAFactureScissionNumber(v);
    case tsFactureFANumber:
      return IsAFactureFANumber(v);
    case tsFactureScissionNumber:
      return IsAFactureScissionNumber(v);
    case tsFactureFANumberOrFactureScissionNumber:
      return ct(tsFactureFANumber) || ct(tsFactureScissionNumber);
    case tsNotFactureNumberAtAllOrEmpty:
      // A text that matches one of these patterns is not empty, so the inner answer is false; the
      // empty text matches none and reaches the true below.
      if (ct(tsFactureNumber) || ct(tsFactureFANumber) || ct(tsFactureScissionNumber))
        return ct(tsEmpty);
      return true;
    case tsNotFactureNumberNotEmpty:
      return !ct(tsFactureNumber) && ct(tsNotEmpty);
    case tsDevisNumber:
      return IsADevisNumber(v);
    case tsNotDevisNumberNotEmpty:
      return !ct(tsDevisNumber) && ct(tsNotEmpty);
    case tsDevisDENumber:
      return IsADevisDENumber(v);
    case tsAvoirNumber:
      return IsAAvoirNumber(v);
    case tsNotAvoirNumberNotEmpty:
      return !ct(tsAvoirNumber) && ct(tsNotEmpty);
    case tsSocieteName:
      return IsACorrectSocieteName(v);
    case tsNotSocieteName:
      return !IsACorrectSocieteName(v);
    case tsNotSocieteNameNotEmpty:
      return !IsACorrectSocieteName(v) && ct(tsNotEmpty);
    case tsContactName:
      return IsACorrectContactName(v);
    case tsNotContactName:
      return !IsACorrectContactName(v);
    case tsNotContactNameOrEmpty:
      return !IsACorrectContactName(v) || ct(tsEmpty);
    case tsIdCEE:
      return IsACorrectIdCEE(v);
    case tsIdCEEOrEmpty:
      return IsACorrectIdCEE(v) || ct(tsEmpty);
    case tsNotIdCEE:
      return !IsACorrectIdCEE(v);
    case tsNotIdCEENotEmpty:
      return !IsACorrectIdCEE(v) && !ct(tsEmpty);
    case tsSpecificColorByExternalFunction:
      M->Mess("TMyStringGrid.CheckType: Analyse de ce type pas encore implémentée");
      return false;
    case tsEcheance:
      return IsAEcheance(v);
    case tsBarCode:
      return ct(tsString) && v.size() == 13;
    case tsDesignationCorrecte: {
      if (v.empty() || v.size() > static_cast<size_t>(CONST_ARTICLE_DESIGNATION_MAX_SIZE))
        return false;
      static const std::string accepted = CONST_LETTRES_MAJUSCULES +
                                          CONST_PONCTUATION_PHARMACIE_CONTACT_ARTICLE +
                                          CONST_CHIFFRES + CONST_PONCTUATION_SPECIAL_ARTICLE;
      // Filtering returns the text unchanged only if each of its bytes is accepted. Two spaces in
      // a row are refused separately, since the space alone may be allowed.
      return FilterOutCharacters(v, accepted) == v && MyStrPos("  ", v) == 0;
    }
    case tsPrixCorrect:
      // A price needs a comma, never a point, and at most two decimals: FormatRealString returns
      // "12,50" unchanged, whereas "12,345" comes back rounded and no longer equals v.
      return !v.empty() && IsAReal(v) && ct(tsStrictlyPositiveReal) && MyStrPos(".", v) == 0 &&
             FormatRealString(v, ',', 2) == v;
  }
  return false;
}
