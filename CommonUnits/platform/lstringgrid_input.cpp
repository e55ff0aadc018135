// The grid's keyboard, focus and mouse handling, and its hint.
#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

#include "lstringgrid.h"
#include "lstringgrid_p.h"

using namespace GridInternal;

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
      MoveTo(ctrl ? FCol : FFixedCols, ctrl ? FFixedRows : FRow, extend);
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
        if (FCol > FFixedCols) {
          MoveTo(FCol - 1, FRow, false);
        } else {
          MoveTo(ColCount() - 1, FRow - 1, false);
        }
      } else if (FCol + 1 < ColCount()) {
        MoveTo(FCol + 1, FRow, false);
      } else {
        MoveTo(FFixedCols, FRow + 1, false);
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
  if (shift & (ssCtrl | ssAlt)) return false;
  const QString text = AEvent->text();
  if (text.isEmpty()) return false;
  const QByteArray bytes = text.toUtf8();
  // Enter, tab and escape were handled above; other control characters still pass the filter.
  if (bytes.size() == 1 && (bytes[0] == '\r' || bytes[0] == '\t' || bytes[0] == 0x1B)) {
    return false;
  }
  QByteArray passed;
  if (!PassTypedBytes(bytes, passed)) return true;  // the handler discarded a character
  if (passed.isEmpty()) return false;
  const QString typed = QString::fromUtf8(passed);
  if (AFromEditor) {
    if (typed == text) return false;
    FEditor->insert(typed);
    EditorTextEdited(FEditor->text());
    return true;
  }
  if (FEditing) {
    FEditor->insert(typed);
    EditorTextEdited(FEditor->text());
    return true;
  }
  if (FOptions & goEditing) {
    OpenEditor(&typed);
    return true;
  }
  return false;
}

void TStringGrid::keyPressEvent(QKeyEvent* AEvent) {
  if (HandleKeyPress(AEvent, false)) {
    AEvent->accept();
  } else {
    QAbstractScrollArea::keyPressEvent(AEvent);
  }
}

void TStringGrid::keyReleaseEvent(QKeyEvent* AEvent) {
  uint16_t key = VirtualKeyOf(AEvent);
  if (key != 0 && OnKeyUp) OnKeyUp(this, key, ShiftOf(AEvent->modifiers()));
  AEvent->accept();
}

bool TStringGrid::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == FEditor) {
    switch (AEvent->type()) {
      case QEvent::KeyPress:
        return HandleKeyPress(static_cast<QKeyEvent*>(AEvent), true);
      case QEvent::KeyRelease: {
        auto* e = static_cast<QKeyEvent*>(AEvent);
        uint16_t key = VirtualKeyOf(e);
        if (key != 0 && OnKeyUp) OnKeyUp(this, key, ShiftOf(e->modifiers()));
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
        break;
    }
  }
  return QAbstractScrollArea::eventFilter(AWatched, AEvent);
}

// ---------------------------------------------------------------------------- focus

void TStringGrid::focusInEvent(QFocusEvent* AEvent) {
  QAbstractScrollArea::focusInEvent(AEvent);
  if (!FFocusInside) {
    FFocusInside = true;
    viewport()->update();
    if (OnEnter) OnEnter(this);
  }
}

void TStringGrid::focusOutEvent(QFocusEvent* AEvent) {
  QAbstractScrollArea::focusOutEvent(AEvent);
  FocusLeft(AEvent);
}

void TStringGrid::FocusLeft(QFocusEvent* AEvent) {
  // Losing the window or opening a menu is not leaving the grid.
  if (AEvent->reason() == Qt::ActiveWindowFocusReason || AEvent->reason() == Qt::PopupFocusReason) {
    return;
  }
  QWidget* now = QApplication::focusWidget();
  if (now == this || now == FEditor || !FFocusInside) return;
  CloseEditor();
  FFocusInside = false;
  viewport()->update();
  if (OnExit) OnExit(this);
}

// ---------------------------------------------------------------------------- mouse

void TStringGrid::mousePressEvent(QMouseEvent* AEvent) {
  const QPoint p = AEvent->position().toPoint();
  int32_t c, r;
  FPressOnCurrent = false;
  if (AEvent->button() == Qt::LeftButton && MouseToCell(p.x(), p.y(), c, r) && c >= FFixedCols &&
      r >= FFixedRows) {
    FPressOnCurrent = c == FCol && r == FRow && !FEditing;
    const bool extend = (AEvent->modifiers() & Qt::ShiftModifier) != 0;
    MoveTo(c, r, extend);
    FMouseSelecting = true;
  }
  if (OnMouseDown) {
    OnMouseDown(this, ButtonOf(AEvent->button()), ShiftOf(AEvent->modifiers(), AEvent->buttons()),
                p.x(), p.y());
  }
  AEvent->accept();
}

void TStringGrid::mouseMoveEvent(QMouseEvent* AEvent) {
  const QPoint p = AEvent->position().toPoint();
  if (FMouseSelecting && (AEvent->buttons() & Qt::LeftButton) && (FOptions & goRangeSelect)) {
    int32_t c, r;
    if (MouseToCell(p.x(), p.y(), c, r) && c >= FFixedCols && r >= FFixedRows &&
        (c != FCol || r != FRow)) {
      MoveTo(c, r, true);
    }
  }
  if (OnMouseMove) OnMouseMove(this, ShiftOf(AEvent->modifiers(), AEvent->buttons()), p.x(), p.y());
  AEvent->accept();
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* AEvent) {
  const QPoint p = AEvent->position().toPoint();
  FMouseSelecting = false;
  if (AEvent->button() == Qt::LeftButton) {
    int32_t c, r;
    // A click on the cell that was already current opens its editor, as in most grids.
    if (FPressOnCurrent && MouseToCell(p.x(), p.y(), c, r) && c == FCol && r == FRow) {
      OpenEditor(nullptr);
    }
    if (OnClick) OnClick(this);
  }
  FPressOnCurrent = false;
  if (OnMouseUp) {
    OnMouseUp(this, ButtonOf(AEvent->button()), ShiftOf(AEvent->modifiers(), AEvent->buttons()),
              p.x(), p.y());
  }
  AEvent->accept();
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* AEvent) {
  if (OnDblClick) OnDblClick(this);
  AEvent->accept();
}

void TStringGrid::wheelEvent(QWheelEvent* AEvent) {
  FWheelRemainder += AEvent->angleDelta().y();
  const QPoint p = AEvent->position().toPoint();
  const TShiftState shift = ShiftOf(AEvent->modifiers(), AEvent->buttons());
  while (FWheelRemainder >= 120 || FWheelRemainder <= -120) {
    const bool up = FWheelRemainder > 0;
    FWheelRemainder += up ? -120 : 120;
    bool handled = false;
    if (up && OnMouseWheelUp) OnMouseWheelUp(this, shift, {p.x(), p.y()}, handled);
    if (!up && OnMouseWheelDown) OnMouseWheelDown(this, shift, {p.x(), p.y()}, handled);
    if (!handled) {
      const int32_t lines = std::max(1, QApplication::wheelScrollLines());
      SetTopRow(FTopRow + (up ? -lines : lines));
    }
  }
  AEvent->accept();
}

bool TStringGrid::viewportEvent(QEvent* AEvent) {
  if (AEvent->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(AEvent);
    if (FHint.empty()) {
      QToolTip::hideText();
      AEvent->ignore();
    } else {
      QToolTip::showText(help->globalPos(), ToQ(FHint), viewport());
    }
    return true;
  }
  return QAbstractScrollArea::viewportEvent(AEvent);
}

void TStringGrid::SetHint(const std::string& AValue) {
  if (FHint == AValue) return;
  FHint = AValue;
  // A tip already shown follows the cell under the pointer.
  if (QToolTip::isVisible() && underMouse()) {
    if (FHint.empty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(QCursor::pos(), ToQ(FHint), viewport());
    }
  }
}
