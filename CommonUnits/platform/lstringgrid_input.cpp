// The grid's keyboard, in-place editor, focus, mouse and hint.
#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

#include "lstringgrid.h"
#include "lstringgrid_p.h"

using namespace GridInternal;

// ---------------------------------------------------------------------------- keys

bool TStringGrid::HandleKeyPress(QKeyEvent* AEvent, bool AFromEditor) {
  uint16_t key = VirtualKeyOf(AEvent);
  const TShiftState shift = ShiftOf(AEvent->modifiers());
  if (key != 0 && OnKeyDown) {
    OnKeyDown(this, key, shift);
    if (key == 0) return true;
  }
  const bool ctrl = shift & ssCtrl;
  const bool extend = shift & ssShift;
  // Navigation and editor keys; inside the editor, left and right move the caret.
  switch (key) {
    case VK_UP:
      MoveTo(FCol, FRow - 1, extend);
      return true;
    case VK_DOWN:
      MoveTo(FCol, FRow + 1, extend);
      return true;
    case VK_PRIOR:
      MoveTo(FCol, FRow - std::max(1, VisibleRowCount()), extend);
      return true;
    case VK_NEXT:
      MoveTo(FCol, FRow + std::max(1, VisibleRowCount()), extend);
      return true;
    case VK_LEFT:
      if (AFromEditor) return false;
      MoveTo(FCol - 1, FRow, extend);
      return true;
    case VK_RIGHT:
      if (AFromEditor) return false;
      MoveTo(FCol + 1, FRow, extend);
      return true;
    case VK_HOME:
      if (AFromEditor && !ctrl) return false;
      MoveTo(ctrl ? FCol : FixedCols(), ctrl ? FixedRows() : FRow, extend);
      return true;
    case VK_END:
      if (AFromEditor && !ctrl) return false;
      MoveTo(ctrl ? FCol : ColCount() - 1, ctrl ? RowCount() - 1 : FRow, extend);
      return true;
    case VK_TAB:
      if (!(FOptions & goTabs)) {
        if (FEditing) CloseEditor();
        focusNextPrevChild(!(shift & ssShift));
        return true;
      }
      if (shift & ssShift) {
        if (FCol > FixedCols()) {
          MoveTo(FCol - 1, FRow, false);
        } else {
          MoveTo(ColCount() - 1, FRow - 1, false);
        }
      } else if (FCol + 1 < ColCount()) {
        MoveTo(FCol + 1, FRow, false);
      } else {
        MoveTo(FixedCols(), FRow + 1, false);
      }
      return true;
    case VK_RETURN:
      if (FEditing) {
        CloseEditor();
      } else {
        OpenEditor(nullptr);
      }
      return true;
    case VK_ESCAPE:
      if (FEditing) {
        const std::string original = FEditorOriginal;
        if (Cells(FCol, FRow) != original) {
          FEditor->setText(ToQ(original));
          EditorTextEdited(FEditor->text());
        }
        CloseEditor();
        return true;
      }
      return false;
    case VK_F2:
      if (!FEditing) {
        OpenEditor(nullptr);
        if (FEditing) FEditor->deselect(), FEditor->end(false);
        return true;
      }
      break;
    default:
      break;
  }
  const QString text = AEvent->text();
  if (text.isEmpty()) return false;
  // Ctrl or Alt alone make a shortcut, whatever letter the platform attaches to it. Both
  // together are how Windows reports AltGr: what they type is text, unless it is a control
  // character (a Ctrl+Alt shortcut).
  const TShiftState ctrlAlt = shift & (ssCtrl | ssAlt);
  if (ctrlAlt != 0 &&
      (ctrlAlt != (ssCtrl | ssAlt) || std::any_of(text.begin(), text.end(), IsControlChar))) {
    return false;
  }
  const QByteArray bytes = text.toUtf8();
  // Enter, tab and escape were handled above; other control characters still pass the filter.
  if (bytes.size() == 1 && (bytes[0] == '\r' || bytes[0] == '\t' || bytes[0] == 0x1B)) {
    return false;
  }
  QByteArray passed;
  if (!PassTypedBytes(bytes, passed)) return true;  // the handler discarded a character
  if (passed.isEmpty()) return false;
  const QString typed = QString::fromUtf8(passed);
  // In the editor, what passed unchanged is left to the editor itself.
  if (AFromEditor && typed == text) return false;
  return Type(typed);
}

void TStringGrid::keyPressEvent(QKeyEvent* AEvent) {
  if (HandleKeyPress(AEvent, false)) {
    AEvent->accept();
  } else {
    // Not the item view's own handling: it would move the current cell (a typed letter jumps
    // to a row starting with it) without the select-cell event.
    QAbstractScrollArea::keyPressEvent(AEvent);  // NOLINT(bugprone-parent-virtual-call)
  }
}

void TStringGrid::HandleKeyRelease(QKeyEvent* AEvent) {
  uint16_t key = VirtualKeyOf(AEvent);
  if (key != 0 && OnKeyUp) OnKeyUp(this, key, ShiftOf(AEvent->modifiers()));
}

void TStringGrid::keyReleaseEvent(QKeyEvent* AEvent) {
  HandleKeyRelease(AEvent);
  AEvent->accept();
}

// ---------------------------------------------------------------------------- editor

void TStringGrid::OpenEditor(const QString* ATyped) {
  if (FEditing || !(FOptions & goEditing)) return;
  if (FCol < FixedCols() || FRow < FixedRows() || !ValidCell(FCol, FRow)) return;
  std::string value = Cells(FCol, FRow);
  if (OnGetEditText) OnGetEditText(this, FCol, FRow, value);
  FEditorOriginal = Cells(FCol, FRow);
  FEditorCol = FCol;
  FEditorRowKey = RowKey(FRow);
  FEditorValue = value;
  ScrollToCurrent();
  FOpening = true;
  const bool opened = edit(IndexOf(FCol, FRow), QAbstractItemView::AllEditTriggers, nullptr);
  FOpening = false;
  if (!opened || FEditor == nullptr) return;
  FEditing = true;
  // The view gives the editor the focus only while it is shown.
  if (isVisible()) FEditor->setFocus(Qt::OtherFocusReason);
  FEditor->selectAll();
  if (ATyped != nullptr) Type(*ATyped);
}

void TStringGrid::CloseEditor() {
  if (!FEditing) return;
  FEditing = false;
  QLineEdit* editor = FEditor;
  // Take the focus back first, so that closing the editor does not pass it to another control.
  if (editor != nullptr && editor->hasFocus()) setFocus(Qt::OtherFocusReason);
  if (editor != nullptr) closeEditor(editor, QAbstractItemDelegate::NoHint);
  FEditor = nullptr;
  viewport()->update();
  const int32_t row = RowOfKey(FEditorRowKey);
  if (OnEditorClosed) {
    OnEditorClosed(FEditorCol, row, FEditorOriginal, row >= 0 ? Cells(FEditorCol, row) : "");
  }
}

bool TStringGrid::Type(const QString& ATyped) {
  if (FEditing) {
    FEditor->insert(ATyped);
    EditorTextEdited(FEditor->text());
    return true;
  }
  if (!(FOptions & goEditing)) return false;
  OpenEditor(&ATyped);
  return true;
}

void TStringGrid::SetEditorMode(bool AValue) {
  if (AValue) {
    OpenEditor(nullptr);
  } else {
    CloseEditor();
  }
}

void TStringGrid::SetEditorOriginal(const std::string& AValue) {
  if (FEditing) FEditorOriginal = AValue;
}

void TStringGrid::EditorTextEdited(const QString& AText) {
  if (!FEditing || FEditor == nullptr) return;
  QString text = AText;
  // A paste or a drop may bring line ends, tabs and other control characters: they go, and
  // the caret stays after what was inserted.
  if (std::any_of(text.begin(), text.end(), IsControlChar)) {
    const qsizetype caret = FEditor->cursorPosition();
    QString kept;
    qsizetype keptBeforeCaret = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (IsControlChar(text[i])) continue;
      kept.append(text[i]);
      if (i < caret) ++keptBeforeCaret;
    }
    text = kept;
    FEditor->setText(text);
    FEditor->setCursorPosition(static_cast<int>(keptBeforeCaret));
  }
  const std::string value = text.toStdString();
  const int32_t c = FCol, r = FRow;
  if (Cells(c, r) != value) SetCells(c, r, value);
  if (OnSetEditText) OnSetEditText(this, c, r, value);
}

bool TStringGrid::EditorEvent(QObject* AEditor, QEvent* AEvent) {
  if (AEditor != FEditor) return false;
  switch (AEvent->type()) {
    case QEvent::KeyPress:
      return HandleKeyPress(static_cast<QKeyEvent*>(AEvent), true);
    case QEvent::KeyRelease:
      HandleKeyRelease(static_cast<QKeyEvent*>(AEvent));
      return false;
    case QEvent::ShortcutOverride: {
      // Keys the grid handles come to it, not to the window's shortcuts.
      auto* e = static_cast<QKeyEvent*>(AEvent);
      if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return true;
      }
      return false;
    }
    case QEvent::FocusOut:
      FocusLeft(static_cast<QFocusEvent*>(AEvent));
      return false;
    case QEvent::InputMethod: {
      // The editor shows the composition; what it commits passes the key-press handler.
      auto* e = static_cast<QInputMethodEvent*>(AEvent);
      if (!e->commitString().isEmpty())
        e->setCommitString(FilterComposed(e->commitString()), e->replacementStart(),
                           e->replacementLength());
      return false;
    }
    default:
      return false;
  }
}

bool TStringGrid::PassTypedBytes(const QByteArray& ABytes, QByteArray& APassed) {
  for (char b : ABytes) {
    char k = b;
    if (OnKeyPress) OnKeyPress(this, k);
    if (k == 0) return false;  // the handler discarded the character
    // A cell never takes a control byte. Backspace and Delete (whose X11 key text is "\x7f")
    // type nothing: inside the editor they are its own keys, on a closed cell they do nothing.
    if (!IsControlByte(k)) APassed.append(k);
  }
  return true;
}

QString TStringGrid::FilterComposed(const QString& AText) {
  QByteArray passed;
  if (!PassTypedBytes(AText.toUtf8(), passed)) return {};
  return QString::fromUtf8(passed);
}

void TStringGrid::inputMethodEvent(QInputMethodEvent* AEvent) {
  // Composing shows nothing in the grid; the committed text is typed as a key would be.
  AEvent->accept();
  if (AEvent->commitString().isEmpty()) return;
  const QString typed = FilterComposed(AEvent->commitString());
  if (!typed.isEmpty()) Type(typed);
}

void TStringGrid::currentChanged(const QModelIndex& ACurrent, const QModelIndex& APrevious) {
  QTableView::currentChanged(ACurrent, APrevious);
  // The view takes input methods only on an editable item; the grid types on any cell while
  // editing is on, an editor opening with the first character.
  setAttribute(Qt::WA_InputMethodEnabled, (FOptions & goEditing) != 0);
}

QVariant TStringGrid::inputMethodQuery(Qt::InputMethodQuery AQuery) const {
  if (AQuery == Qt::ImEnabled) return (FOptions & goEditing) != 0;
  if (AQuery == Qt::ImCursorRectangle) {
    // The input method's window goes by the current cell.
    const TRect r = CellRect(FCol, FRow);
    return QRect(QPoint(r.Left, r.Top) + ClientOrigin(), QSize(r.Width(), r.Height()));
  }
  return QTableView::inputMethodQuery(AQuery);
}

// ---------------------------------------------------------------------------- focus

void TStringGrid::focusInEvent(QFocusEvent* AEvent) {
  // The item view would make a cell current on its own when none is.
  QAbstractScrollArea::focusInEvent(AEvent);  // NOLINT(bugprone-parent-virtual-call)
  if (!FFocusInside) {
    FFocusInside = true;
    viewport()->update();
    if (OnEnter) OnEnter(this);
  }
}

void TStringGrid::focusOutEvent(QFocusEvent* AEvent) {
  QAbstractScrollArea::focusOutEvent(AEvent);  // NOLINT(bugprone-parent-virtual-call)
  FocusLeft(AEvent);
}

void TStringGrid::FocusLeft(QFocusEvent* AEvent) {
  // Losing the window or opening a menu is not leaving the grid.
  if (AEvent->reason() == Qt::ActiveWindowFocusReason || AEvent->reason() == Qt::PopupFocusReason) {
    return;
  }
  QWidget* now = QApplication::focusWidget();
  if (now == this || (now != nullptr && now == FEditor) || !FFocusInside) return;
  CloseEditor();
  FFocusInside = false;
  viewport()->update();
  if (OnExit) OnExit(this);
}

// ---------------------------------------------------------------------------- mouse

void TStringGrid::MousePressed(QMouseEvent* AEvent, QPoint AClient) {
  int32_t c, r;
  FPressOnCurrent = false;
  if (AEvent->button() == Qt::LeftButton && MouseToCell(AClient.x(), AClient.y(), c, r) &&
      c >= FixedCols() && r >= FixedRows()) {
    FPressOnCurrent = c == FCol && r == FRow && !FEditing;
    const bool extend = (AEvent->modifiers() & Qt::ShiftModifier) != 0;
    if (!hasFocus() && !isAncestorOf(QApplication::focusWidget())) {
      setFocus(Qt::MouseFocusReason);
    }
    MoveTo(c, r, extend);
    FMouseSelecting = true;
  }
  if (OnMouseDown) {
    OnMouseDown(this, ButtonOf(AEvent->button()), ShiftOf(AEvent->modifiers(), AEvent->buttons()),
                AClient.x(), AClient.y());
  }
  AEvent->accept();
}

void TStringGrid::MouseMoved(QMouseEvent* AEvent, QPoint AClient) {
  if (FMouseSelecting && (AEvent->buttons() & Qt::LeftButton) && (FOptions & goRangeSelect)) {
    int32_t c, r;
    if (MouseToCell(AClient.x(), AClient.y(), c, r) && c >= FixedCols() && r >= FixedRows() &&
        (c != FCol || r != FRow)) {
      MoveTo(c, r, true);
    }
  }
  if (OnMouseMove) {
    OnMouseMove(this, ShiftOf(AEvent->modifiers(), AEvent->buttons()), AClient.x(), AClient.y());
  }
  AEvent->accept();
}

void TStringGrid::MouseReleased(QMouseEvent* AEvent, QPoint AClient) {
  FMouseSelecting = false;
  if (AEvent->button() == Qt::LeftButton) {
    int32_t c, r;
    // A click on the cell that was already current opens its editor, as in most grids.
    if (FPressOnCurrent && MouseToCell(AClient.x(), AClient.y(), c, r) && c == FCol && r == FRow) {
      OpenEditor(nullptr);
    }
    if (OnClick) OnClick(this);
  }
  FPressOnCurrent = false;
  if (OnMouseUp) {
    OnMouseUp(this, ButtonOf(AEvent->button()), ShiftOf(AEvent->modifiers(), AEvent->buttons()),
              AClient.x(), AClient.y());
  }
  AEvent->accept();
}

void TStringGrid::Wheel(QWheelEvent* AEvent, QPoint AClient) {
  FWheelRemainder += AEvent->angleDelta().y();
  const TShiftState shift = ShiftOf(AEvent->modifiers(), AEvent->buttons());
  while (FWheelRemainder >= 120 || FWheelRemainder <= -120) {
    const bool up = FWheelRemainder > 0;
    FWheelRemainder += up ? -120 : 120;
    bool handled = false;
    if (up && OnMouseWheelUp) OnMouseWheelUp(this, shift, {AClient.x(), AClient.y()}, handled);
    if (!up && OnMouseWheelDown) OnMouseWheelDown(this, shift, {AClient.x(), AClient.y()}, handled);
    if (!handled) {
      const int32_t lines = std::max(1, QApplication::wheelScrollLines());
      SetTopRow(TopRow() + (up ? -lines : lines));
    }
  }
  AEvent->accept();
}

void TStringGrid::mousePressEvent(QMouseEvent* AEvent) {
  MousePressed(AEvent, ToClient(viewport(), AEvent->position().toPoint()));
}

void TStringGrid::mouseMoveEvent(QMouseEvent* AEvent) {
  MouseMoved(AEvent, ToClient(viewport(), AEvent->position().toPoint()));
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* AEvent) {
  MouseReleased(AEvent, ToClient(viewport(), AEvent->position().toPoint()));
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* AEvent) {
  if (OnDblClick) OnDblClick(this);
  AEvent->accept();
}

void TStringGrid::wheelEvent(QWheelEvent* AEvent) {
  Wheel(AEvent, ToClient(viewport(), AEvent->position().toPoint()));
}

bool TStringGrid::eventFilter(QObject* AWatched, QEvent* AEvent) {
  // The headers and the corner are the fixed cells: their mouse events are the grid's, at
  // the same client coordinates, and the corner is painted as a fixed cell.
  auto* w = qobject_cast<QWidget*>(AWatched);
  const bool fixedPart = w != nullptr && (w == horizontalHeader()->viewport() ||
                                          w == verticalHeader()->viewport() || w == FCorner);
  if (!fixedPart) return QTableView::eventFilter(AWatched, AEvent);
  switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::MouseButtonDblClick: {
      auto* e = static_cast<QMouseEvent*>(AEvent);
      const QPoint p = ToClient(w, e->position().toPoint());
      if (AEvent->type() == QEvent::MouseButtonPress) MousePressed(e, p);
      if (AEvent->type() == QEvent::MouseButtonRelease) MouseReleased(e, p);
      if (AEvent->type() == QEvent::MouseMove) MouseMoved(e, p);
      if (AEvent->type() == QEvent::MouseButtonDblClick) mouseDoubleClickEvent(e);
      return true;
    }
    case QEvent::Wheel: {
      auto* e = static_cast<QWheelEvent*>(AEvent);
      Wheel(e, ToClient(w, e->position().toPoint()));
      return true;
    }
    case QEvent::ToolTip:
      ShowHint(static_cast<QHelpEvent*>(AEvent)->globalPos(), w);
      return true;
    case QEvent::Paint:
      if (w != FCorner) return false;
      {
        QPainter p(FCorner);
        DrawCell(p, 0, 0, FCorner->rect(), StateOf(0, 0));
      }
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------- hint

bool TStringGrid::viewportEvent(QEvent* AEvent) {
  if (AEvent->type() == QEvent::ToolTip) {
    ShowHint(static_cast<QHelpEvent*>(AEvent)->globalPos(), viewport());
    return true;
  }
  return QTableView::viewportEvent(AEvent);
}

void TStringGrid::ShowHint(const QPoint& AGlobal, QWidget* AWidget) {
  if (FHint.empty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(AGlobal, ToQ(FHint), AWidget);
  }
}

void TStringGrid::SetHint(const std::string& AValue) {
  if (FHint == AValue) return;
  FHint = AValue;
  // A tip already shown follows the cell under the pointer.
  if (QToolTip::isVisible() && underMouse()) ShowHint(QCursor::pos(), viewport());
}
