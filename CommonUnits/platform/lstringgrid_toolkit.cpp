// The toolkit's vocabulary in Qt terms: colours, fonts, shift states, buttons, virtual keys.
#include <QKeyEvent>
#include <QPalette>

#include "lstringgrid.h"
#include "lstringgrid_p.h"

namespace GridInternal {

QString ToQ(const std::string& AText) {
  // The explicit length keeps NUL bytes inside the text.
  return QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size()));
}

// Flags are combined, so Shift held during a left drag gives ssShift | ssLeft. Modifiers and
// buttons not tested here are dropped.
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

TMouseButton ButtonOf(Qt::MouseButton AButton) {
  switch (AButton) {
    case Qt::RightButton:
      return mbRight;
    case Qt::MiddleButton:
      return mbMiddle;
    case Qt::BackButton:
      return mbExtra1;
    case Qt::ForwardButton:
      return mbExtra2;
    // Anything unlisted counts as the left button, Qt::NoButton included.
    default:
      return mbLeft;
  }
}

// Qt key to the toolkit's virtual-key code; 0 for keys without one.
uint16_t VirtualKeyOf(const QKeyEvent* AEvent) {
  const int k = AEvent->key();
  const bool keypad = AEvent->modifiers() & Qt::KeypadModifier;
  // Qt's codes for letters and digits are their ASCII codes, as are the virtual-key codes, so they
  // pass unchanged. Qt reports letters in upper case whatever the Shift state.
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<uint16_t>(k);
  if (k >= Qt::Key_0 && k <= Qt::Key_9) {
    // Keypad digits have codes of their own: keypad 5 gives VK_NUMPAD0 + 5, the main-row 5 gives
    // 0x35.
    return static_cast<uint16_t>(keypad ? VK_NUMPAD0 + (k - Qt::Key_0) : k);
  }
  // Both ranges are consecutive, so an offset is enough: F5 gives VK_F1 + 4.
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + (k - Qt::Key_F1));
  switch (k) {
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Tab:
    // Qt turns Shift+Tab into Key_Backtab. Both give VK_TAB, so a handler has to tell them apart
    // by the shift state.
    case Qt::Key_Backtab:
      return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Delete:
      return VK_DELETE;
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Alt:
      return VK_MENU;
    case Qt::Key_Asterisk:
      // The main-row asterisk has no code here and gives 0, unlike the other operators below,
      // which have one code for the keypad and another for the main keys.
      return keypad ? 106 : 0;
    case Qt::Key_Plus:
      return keypad ? 107 : 187;
    case Qt::Key_Minus:
      return keypad ? 109 : 189;
    case Qt::Key_Period:
      return keypad ? 110 : 190;
    case Qt::Key_Slash:
      return keypad ? 111 : 191;
    case Qt::Key_Semicolon:
      return 186;
    // Same code as the main-row plus. The keypad flag is not looked at for this key.
    case Qt::Key_Equal:
      return 187;
    case Qt::Key_Comma:
      return 188;
    default:
      return 0;
  }
}

bool IsControlByte(char AByte) {
  // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control byte
  // below 0x20; the cast prevents that.
  const auto b = static_cast<unsigned char>(AByte);
  return b < 0x20 || b == 0x7F;
}

bool IsControlChar(QChar AChar) {
  // Works on a whole UTF-16 unit, so no cast is needed. Codes 0x80 to 0x9F do not count as control
  // characters.
  return AChar.unicode() < 0x20 || AChar.unicode() == 0x7F;
}

}  // namespace GridInternal

using namespace GridInternal;

QColor ColorToQColor(TColor AColor, const QPalette& APalette) {
  // No colour becomes an invalid QColor, which callers can tell with isValid().
  if (AColor == clNone) return QColor();
  // With the high bit set, the low byte is an index into the system colours, answered from the
  // palette so that the grid follows the theme. An index not listed gets the window colour.
  if (AColor & 0x80000000u) {
    switch (AColor & 0xFF) {
      case 5:  // window
        return APalette.color(QPalette::Base);
      case 8:  // window text
        return APalette.color(QPalette::Text);
      case 13:  // highlight
        return APalette.color(QPalette::Highlight);
      case 14:  // highlight text
        return APalette.color(QPalette::HighlightedText);
      case 15:  // button face
        return APalette.color(QPalette::Button);
      case 16:  // button shadow
        return APalette.color(QPalette::Mid);
      case 17:  // grey text
        return APalette.color(QPalette::Disabled, QPalette::Text);
      case 18:  // button text
        return APalette.color(QPalette::ButtonText);
      case 21:  // 3D dark shadow
        return APalette.color(QPalette::Shadow);
      case 24:  // hint background
        return APalette.color(QPalette::ToolTipBase);
      default:
        return APalette.color(QPalette::Window);
    }
  }
  // Red is in the low byte and blue in the third, the reverse of Qt's 0xRRGGBB: 0x0000FF is red,
  // 0xFF0000 blue.
  return QColor(static_cast<int>(AColor & 0xFF), static_cast<int>((AColor >> 8) & 0xFF),
                static_cast<int>((AColor >> 16) & 0xFF));
}

// ------------------------------------------------------------------------------------ TFont

QFont TFont::ToQFont() const {
  // Starts from the application's default font: an empty Name or a Size of 0 keeps its family or
  // size. Color is not carried over, since a QFont has none.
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
  // pointSize() is -1 for a font sized in pixels. It is stored as 0, which ToQFont reads as the
  // default size, so a pixel size does not survive the round trip.
  f.Size = AFont.pointSize() > 0 ? AFont.pointSize() : 0;
  f.Color = AColor;
  f.Style = static_cast<uint8_t>((AFont.bold() ? fsBold : 0) | (AFont.italic() ? fsItalic : 0) |
                                 (AFont.underline() ? fsUnderline : 0) |
                                 (AFont.strikeOut() ? fsStrikeOut : 0));
  return f;
}
