// The toolkit's vocabulary in Qt terms: colours, fonts, shift states, buttons, virtual keys.
#include <QKeyEvent>
#include <QPalette>
#include <algorithm>
#include <cmath>

#include "lstringgrid.h"
#include "lstringgrid_p.h"

namespace GridInternal {

// The length is passed explicitly, so a NUL byte inside the text does not cut it short.
QString ToQ(const std::string& AText) {
  return QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size()));
}

// Each held modifier or button adds its own flag, so Shift with the left button gives ssShift |
// ssLeft. Modifiers and buttons not tested here leave no trace.
TShiftState ShiftOf(Qt::KeyboardModifiers AMods, Qt::MouseButtons AButtons) {
  TShiftState s = 0;
  if (AMods & Qt::ShiftModifier) s |= ssShift;
  if (AMods & Qt::AltModifier) s |= ssAlt;
  if (AMods & Qt::ControlModifier) s |= ssCtrl;
  if (AButtons & Qt::LeftButton) s |= ssLeft;
  if (AButtons & Qt::RightButton) s |= ssRight;
  if (AButtons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// Any button not named here, Qt::NoButton included, comes back as mbLeft, so the result cannot
// tell a caller whether a button was pressed at all.
TMouseButton ButtonOf(Qt::MouseButton AButton) {
  if (AButton == Qt::RightButton) return mbRight;
  if (AButton == Qt::MiddleButton) return mbMiddle;
  if (AButton == Qt::BackButton) return mbExtra1;
  return AButton == Qt::ForwardButton ? mbExtra2 : mbLeft;
}

// Letters, digits and function keys are computed from their ranges, and the rest are looked up in
// the table.
uint16_t VirtualKeyOf(const QKeyEvent* AEvent) {
  const int k = AEvent->key();
  const bool keypad = AEvent->modifiers() & Qt::KeypadModifier;
  // Qt's letter keys are the upper-case ASCII codes, which are also the virtual-key codes, so the
  // value passes unchanged.
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<uint16_t>(k);
  if (k >= Qt::Key_0 && k <= Qt::Key_9) {
    // Key 5 gives its own code, 0x35, on the main keyboard and VK_NUMPAD0 + 5 on the keypad.
    return static_cast<uint16_t>(keypad ? VK_NUMPAD0 + (k - Qt::Key_0) : k);
  }
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + (k - Qt::Key_F1));
  // The Qt key, its code, and its code on the keypad.
  struct TKey {
    int Key;
    uint16_t Code;
    uint16_t Keypad;
  };
  // Backtab, which Qt reports for Shift+Tab, shares VK_TAB with Tab: only the shift state tells
  // them apart. The asterisk has a code on the keypad alone; elsewhere it gives 0, like an unknown
  // key.
  static constexpr TKey Keys[] = {{Qt::Key_Space, VK_SPACE, VK_SPACE},
                                  {Qt::Key_Backspace, VK_BACK, VK_BACK},
                                  {Qt::Key_Tab, VK_TAB, VK_TAB},
                                  {Qt::Key_Backtab, VK_TAB, VK_TAB},
                                  {Qt::Key_Return, VK_RETURN, VK_RETURN},
                                  {Qt::Key_Enter, VK_RETURN, VK_RETURN},
                                  {Qt::Key_Escape, VK_ESCAPE, VK_ESCAPE},
                                  {Qt::Key_PageUp, VK_PRIOR, VK_PRIOR},
                                  {Qt::Key_PageDown, VK_NEXT, VK_NEXT},
                                  {Qt::Key_End, VK_END, VK_END},
                                  {Qt::Key_Home, VK_HOME, VK_HOME},
                                  {Qt::Key_Left, VK_LEFT, VK_LEFT},
                                  {Qt::Key_Up, VK_UP, VK_UP},
                                  {Qt::Key_Right, VK_RIGHT, VK_RIGHT},
                                  {Qt::Key_Down, VK_DOWN, VK_DOWN},
                                  {Qt::Key_Insert, VK_INSERT, VK_INSERT},
                                  {Qt::Key_Delete, VK_DELETE, VK_DELETE},
                                  {Qt::Key_Shift, VK_SHIFT, VK_SHIFT},
                                  {Qt::Key_Control, VK_CONTROL, VK_CONTROL},
                                  {Qt::Key_Alt, VK_MENU, VK_MENU},
                                  {Qt::Key_Asterisk, 0, 106},
                                  {Qt::Key_Plus, 187, 107},
                                  {Qt::Key_Minus, 189, 109},
                                  {Qt::Key_Period, 190, 110},
                                  {Qt::Key_Slash, 191, 111},
                                  {Qt::Key_Semicolon, 186, 186},
                                  {Qt::Key_Equal, 187, 187},
                                  {Qt::Key_Comma, 188, 188}};
  for (const TKey& key : Keys) {
    if (key.Key == k) return keypad ? key.Keypad : key.Code;
  }
  return 0;
}

bool IsControlByte(char AByte) {
  // Where char is signed, the bytes of a multi-byte UTF-8 character are negative (0xC3 is -61) and
  // would pass for control bytes without this cast.
  const auto b = static_cast<unsigned char>(AByte);
  return b < 0x20 || b == 0x7F;
}

bool IsControlChar(QChar AChar) {
  return AChar.unicode() < 0x20 || AChar.unicode() == 0x7F;
}

bool Refused(QChar AChar, bool ANoWhitespace) {
  // Tabs and line ends are control characters, so they are refused whatever the flag;
  // ANoWhitespace adds the ordinary space and the other Unicode spaces.
  return IsControlChar(AChar) || (ANoWhitespace && AChar.isSpace());
}

std::vector<std::vector<QString>> SplitPasted(const QString& AText) {
  std::vector<std::vector<QString>> rows;
  // Splitting an empty string would give one row holding one empty field, not an empty result.
  if (AText.isEmpty()) return rows;
  QString text = AText;
  // CR LF must go first: replacing lone CRs before it would turn "a\r\nb" into three lines, the
  // middle one empty.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  // Only one line end is dropped, so "a\n\n" still gives two rows, "a" and an empty one.
  if (text.endsWith(u'\n')) text.chop(1);
  for (const QString& line : text.split(u'\n')) {
    // Empty fields are kept, so "a\t\tb" has three. Rows may differ in length.
    const QStringList fields = line.split(u'\t');
    rows.emplace_back(fields.begin(), fields.end());
  }
  return rows;
}

}  // namespace GridInternal

using namespace GridInternal;

QColor ColorToQColor(TColor AColor, const QPalette& APalette) {
  // The invalid colour stands for no colour; ReadableOn tests for it with isValid.
  if (AColor == clNone) return QColor();
  // With the high bit clear this is a plain colour with red in the lowest byte: 0x0000FF gives red
  // 255, green 0, blue 0.
  if (!(AColor & 0x80000000u)) {
    return QColor(static_cast<int>(AColor & 0xFF), static_cast<int>((AColor >> 8) & 0xFF),
                  static_cast<int>((AColor >> 16) & 0xFF));
  }
  // The system colours by their index: window, window text, highlight, highlight text, button
  // face, button shadow, grey text, button text, 3D dark shadow, hint background.
  struct TSystemColor {
    uint32_t Index;
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
  };
  static constexpr TSystemColor Colors[] = {{5, QPalette::Active, QPalette::Base},
                                            {8, QPalette::Active, QPalette::Text},
                                            {13, QPalette::Active, QPalette::Highlight},
                                            {14, QPalette::Active, QPalette::HighlightedText},
                                            {15, QPalette::Active, QPalette::Button},
                                            {16, QPalette::Active, QPalette::Mid},
                                            {17, QPalette::Disabled, QPalette::Text},
                                            {18, QPalette::Active, QPalette::ButtonText},
                                            {21, QPalette::Active, QPalette::Shadow},
                                            {24, QPalette::Active, QPalette::ToolTipBase}};
  for (const TSystemColor& c : Colors) {
    if (c.Index == (AColor & 0xFF)) {
      // Only the Disabled entry names its group to the palette; the others are read from the
      // palette's current group, whatever their Group says.
      return c.Group == QPalette::Disabled ? APalette.color(c.Group, c.Role)
                                           : APalette.color(c.Role);
    }
  }
  // An index absent from the table falls back to the window colour.
  return APalette.color(QPalette::Window);
}

double ContrastRatio(const QColor& A, const QColor& B) {
  auto luminance = [](const QColor& AColor) {
    auto linear = [](double AValue) {
      // Undoes the sRGB curve, since luminance is a weighted sum of linear light.
      return AValue <= 0.04045 ? AValue / 12.92 : std::pow((AValue + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(AColor.redF()) + 0.7152 * linear(AColor.greenF()) +
           0.0722 * linear(AColor.blueF());
  };
  const double a = luminance(A), b = luminance(B);
  // The lighter colour goes on top, so the order of the arguments does not matter. Black and white
  // give 1.05 / 0.05 = 21, equal colours give 1.
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableOn(const QColor& AText, const QColor& ABack) {
  if (!ABack.isValid() || ContrastRatio(AText, ABack) >= CONST_MIN_TEXT_CONTRAST) return AText;
  const QColor black(Qt::black), white(Qt::white);
  // On yellow, luminance about 0.93, black reaches about 19.6 and white about 1.07, so black is
  // taken; a tie also goes to black.
  return ContrastRatio(black, ABack) >= ContrastRatio(white, ABack) ? black : white;
}

// ------------------------------------------------------------------------------------ TFont

QFont TFont::ToQFont() const {
  // Starts from the application's default font, whose family and size remain when Name is empty or
  // Size is not positive.
  QFont f;
  if (!Name.empty()) f.setFamily(ToQ(Name));
  if (Size > 0) f.setPointSize(Size);
  f.setBold(Style & fsBold);
  f.setItalic(Style & fsItalic);
  f.setUnderline(Style & fsUnderline);
  f.setStrikeOut(Style & fsStrikeOut);
  return f;
}

TFont TFont::FromQFont(const QFont& AFont, TColor AColor) {
  TFont f;
  f.Name = AFont.family().toStdString();
  // Qt gives -1 for a font sized in pixels; it is kept as 0, which ToQFont reads as the default
  // size.
  f.Size = AFont.pointSize() > 0 ? AFont.pointSize() : 0;
  f.Color = AColor;
  f.Style = static_cast<uint8_t>((AFont.bold() ? fsBold : 0) | (AFont.italic() ? fsItalic : 0) |
                                 (AFont.underline() ? fsUnderline : 0) |
                                 (AFont.strikeOut() ? fsStrikeOut : 0));
  return f;
}
