// The grid's keyboard, in-place editor, focus, mouse and hint, over the view's own handling.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

#include "lstringgrid.h"
#include "lstringgrid_p.h"

using namespace GridInternal;

// ---------------------------------------------------------------------------- keys

bool TStringGrid::KeyDown(QKeyEvent* AEvent, QLineEdit* AEditor) {
  // A space on a closed cell of a column that takes none types nothing: it must not reach the
  // key-down handler, which empties a cell for the text typed over it.
  const QString keyText = AEvent->text();
  if (!EditorMode() && NoWhitespace(Col()) && !keyText.isEmpty() &&
      std::all_of(keyText.begin(), keyText.end(),
                  [](QChar C) { return C.isSpace() && !IsControlChar(C); })) {
    return true;
  }
  uint16_t key = VirtualKeyOf(AEvent);
  const TShiftState shift = ShiftOf(AEvent->modifiers());
  if (key != 0 && OnKeyDown) {
    OnKeyDown(this, key, shift);
    if (key == 0) return true;
  }
  if (AEvent->matches(QKeySequence::Paste)) {
    PasteText(QGuiApplication::clipboard()->text());
    return true;
  }
  // The view moves the current cell (moveCursor has the targets); inside the editor, left and
  // right, and home and end without Ctrl, move the caret.
  auto navigate = [this, AEvent](Qt::Key AKey) {
    QKeyEvent e(QEvent::KeyPress, AKey, AEvent->modifiers());
    QTableView::keyPressEvent(&e);
    return true;
  };
  static constexpr Qt::Key Moves[] = {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_End,
                                      Qt::Key_Home,   Qt::Key_Left,     Qt::Key_Up,
                                      Qt::Key_Right,  Qt::Key_Down};
  if (key >= VK_PRIOR && key <= VK_DOWN) {
    const bool caret = key == VK_LEFT || key == VK_RIGHT ||
                       ((key == VK_HOME || key == VK_END) && !(shift & ssCtrl));
    return !(AEditor != nullptr && caret) && navigate(Moves[key - VK_PRIOR]);
  }
  switch (key) {
    case VK_TAB: {
      const bool back = (shift & ssShift) || AEvent->key() == Qt::Key_Backtab;
      if (FOptions & goTabs) return navigate(back ? Qt::Key_Backtab : Qt::Key_Tab);
      CloseEditor();
      focusNextPrevChild(!back);
      return true;
    }
    case VK_RETURN:
      if (EditorMode()) {
        CloseEditor();
      } else {
        OpenEditor();
      }
      return true;
    case VK_ESCAPE:
      if (auto* editor = dynamic_cast<TGridEditor*>(InplaceEditor())) {
        if (Cells(Col(), Row()) != editor->Original) {
          editor->setText(ToQ(editor->Original));
          EditorTextEdited(editor->text());
        }
        CloseEditor();
        return true;
      }
      return false;
    case VK_F2:
      if (EditorMode()) break;
      if (QLineEdit* editor = OpenEditor()) editor->deselect(), editor->end(false);
      return true;
    default:
      break;
  }
  const QString& text = keyText;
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
  if (AEditor != nullptr && typed == text) return false;
  return Type(typed);
}

void TStringGrid::keyPressEvent(QKeyEvent* AEvent) {
  if (KeyDown(AEvent, nullptr)) {
    AEvent->accept();
  } else {
    // Not the item view's own handling of the other keys: Ctrl+A would select every cell, a
    // typed letter move to a row starting with it without the select-cell event.
    QAbstractScrollArea::keyPressEvent(AEvent);  // NOLINT(bugprone-parent-virtual-call)
  }
}

void TStringGrid::KeyUp(QKeyEvent* AEvent) {
  uint16_t key = VirtualKeyOf(AEvent);
  if (key != 0 && OnKeyUp) OnKeyUp(this, key, ShiftOf(AEvent->modifiers()));
}

void TStringGrid::keyReleaseEvent(QKeyEvent* AEvent) {
  KeyUp(AEvent);
  AEvent->accept();
}

// ---------------------------------------------------------------------------- editor

QLineEdit* TStringGrid::OpenEditor() {
  if (QLineEdit* open = InplaceEditor()) return open;
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return nullptr;
  executeDelayedItemsLayout();
  scrollTo(current);
  if (!edit(current, EditKeyPressed, nullptr)) return nullptr;
  return InplaceEditor();
}

bool TStringGrid::edit(const QModelIndex& AIndex, EditTrigger ATrigger, QEvent* AEvent) {
  // A click on the current cell opens its editor at once, as on the toolkit, not after the
  // double-click interval.
  if (ATrigger == SelectedClicked && AIndex != currentIndex()) return false;
  return QTableView::edit(AIndex, ATrigger == SelectedClicked ? EditKeyPressed : ATrigger, AEvent);
}

void TStringGrid::CloseEditor() {
  if (QLineEdit* editor = InplaceEditor()) closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TStringGrid::closeEditor(QWidget* AEditor, QAbstractItemDelegate::EndEditHint AHint) {
  auto* editor = dynamic_cast<TGridEditor*>(AEditor);
  const bool closing = editor != nullptr && !editor->Closed && state() == EditingState;
  QTableView::closeEditor(AEditor, AHint);
  if (!closing) return;
  editor->Closed = true;
  viewport()->update();
  const int32_t row = RowOfKey(editor->RowKey);
  if (OnEditorClosed) {
    OnEditorClosed(editor->Col, row, editor->Original, row >= 0 ? Cells(editor->Col, row) : "");
  }
}

bool TStringGrid::Type(const QString& ATyped) {
  if (!(FOptions & goEditing)) return false;
  const QString typed = Admitted(Col(), ATyped);
  if (typed.isEmpty()) return true;
  // The editor tells what it inserts as an edit.
  if (QLineEdit* editor = OpenEditor()) editor->insert(typed);
  return true;
}

QString TStringGrid::Admitted(int32_t ACol, const QString& AText) const {
  QString text = AText;
  const bool noSpace = NoWhitespace(ACol);
  text.removeIf([noSpace](QChar C) { return Refused(C, noSpace); });
  return text;
}

void TStringGrid::SetNoWhitespace(int32_t ACol, bool AValue) {
  if (ACol < 0) return;
  if (static_cast<size_t>(ACol) >= FNoWhitespace.size()) FNoWhitespace.resize(ACol + 1);
  FNoWhitespace[static_cast<size_t>(ACol)] = AValue;
}

bool TStringGrid::NoWhitespace(int32_t ACol) const {
  return ACol >= 0 && static_cast<size_t>(ACol) < FNoWhitespace.size() &&
         FNoWhitespace[static_cast<size_t>(ACol)];
}

bool TStringGrid::PasteText(const QString& AText) {
  if (!(FOptions & goEditing)) return false;
  const std::vector<std::vector<QString>> rows = SplitPasted(AText);
  if (rows.empty()) return true;
  const int32_t col = Col(), row = Row();
  // One text goes where the caret is, as the editor's own paste would put it.
  if (rows.size() == 1 && rows[0].size() == 1) {
    if (QLineEdit* editor = InplaceEditor()) {
      editor->insert(Admitted(col, rows[0][0]));
      return true;
    }
  }
  // A block is never joined into one cell: it goes to the cells, from the current one on.
  CloseEditor();
  if (col < FixedCols() || row < FixedRows() || col >= ColCount() || row >= RowCount()) {
    return true;
  }
  TPasteBlock block;
  block.reserve(rows.size());
  for (const std::vector<QString>& fields : rows) {
    std::vector<std::string> texts;
    texts.reserve(fields.size());
    for (size_t j = 0; j < fields.size(); ++j) {
      texts.push_back(Admitted(col + static_cast<int32_t>(j), fields[j]).toStdString());
    }
    block.push_back(std::move(texts));
  }
  if (OnPaste) OnPaste(this, col, row, block);
  return true;
}

void TGridEditor::contextMenuEvent(QContextMenuEvent* AEvent) {
  QMenu* menu = createStandardContextMenu();
  // Qt names its paste action by its (translated) text alone, its shortcut after a tab.
  for (QAction* action : menu->actions()) {
    if (action->text().section(u'\t', 0, 0) != QLineEdit::tr("&Paste")) continue;
    disconnect(action, &QAction::triggered, nullptr, nullptr);
    connect(action, &QAction::triggered, this,
            [this] { Grid->PasteText(QGuiApplication::clipboard()->text()); });
  }
  // Not run in a loop of its own, as the editor's own menu is: the editor may close meanwhile.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(AEvent->globalPos());
}

void TStringGrid::SetEditorMode(bool AValue) {
  AValue ? static_cast<void>(OpenEditor()) : CloseEditor();
}

void TStringGrid::SetEditorOriginal(const std::string& AValue) {
  if (auto* editor = dynamic_cast<TGridEditor*>(InplaceEditor())) editor->Original = AValue;
}

void TStringGrid::EditorTextEdited(const QString& AText) {
  if (!EditorMode()) return;
  const std::string value = AText.toStdString();
  const int32_t c = Col(), r = Row();
  if (Cells(c, r) != value) SetCells(c, r, value);
  if (OnSetEditText) OnSetEditText(this, c, r, value);
}

bool TStringGrid::EditorEvent(QObject* AEditor, QEvent* AEvent) {
  QLineEdit* editor = InplaceEditor();
  if (editor == nullptr || AEditor != editor) return false;
  switch (AEvent->type()) {
    case QEvent::KeyPress:
      return KeyDown(static_cast<QKeyEvent*>(AEvent), editor);
    case QEvent::KeyRelease:
      KeyUp(static_cast<QKeyEvent*>(AEvent));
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

void TStringGrid::InputMethodFollowsEditing() {
  // The view takes input methods only on an editable current item; the grid types on any cell
  // while editing is on, an editor opening with the first character.
  setAttribute(Qt::WA_InputMethodEnabled, (FOptions & goEditing) != 0);
}

void TStringGrid::currentChanged(const QModelIndex& ACurrent, const QModelIndex& APrevious) {
  QTableView::currentChanged(ACurrent, APrevious);
  InputMethodFollowsEditing();
}

QVariant TStringGrid::inputMethodQuery(Qt::InputMethodQuery AQuery) const {
  if (AQuery == Qt::ImEnabled) return (FOptions & goEditing) != 0;
  if (AQuery == Qt::ImCursorRectangle) {
    // The input method's window goes by the current cell.
    const TRect r = CellRect(Col(), Row());
    return QRect(QPoint(r.Left, r.Top) + ClientOrigin(), QSize(r.Width(), r.Height()));
  }
  return QTableView::inputMethodQuery(AQuery);
}

// ---------------------------------------------------------------------------- focus

void TStringGrid::focusInEvent(QFocusEvent* AEvent) {
  QTableView::focusInEvent(AEvent);
  InputMethodFollowsEditing();
  if (!FFocusInside) {
    FFocusInside = true;
    if (OnEnter) OnEnter(this);
  }
}

void TStringGrid::focusOutEvent(QFocusEvent* AEvent) {
  QTableView::focusOutEvent(AEvent);
  FocusLeft(AEvent);
}

void TStringGrid::FocusLeft(QFocusEvent* AEvent) {
  // Losing the window or opening a menu is not leaving the grid.
  if (AEvent->reason() == Qt::ActiveWindowFocusReason || AEvent->reason() == Qt::PopupFocusReason) {
    return;
  }
  QWidget* now = QApplication::focusWidget();
  if (now == this || (now != nullptr && now == InplaceEditor()) || !FFocusInside) return;
  CloseEditor();
  FFocusInside = false;
  viewport()->update();
  if (OnExit) OnExit(this);
}

// ---------------------------------------------------------------------------- mouse

void TStringGrid::MouseEvent(QMouseEvent* AEvent, QPoint AClient) {
  const TMouseButton button = ButtonOf(AEvent->button());
  const TShiftState shift = ShiftOf(AEvent->modifiers(), AEvent->buttons());
  switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
      if (OnMouseDown) OnMouseDown(this, button, shift, AClient.x(), AClient.y());
      break;
    case QEvent::MouseMove:
      if (OnMouseMove) OnMouseMove(this, shift, AClient.x(), AClient.y());
      break;
    case QEvent::MouseButtonRelease:
      if (AEvent->button() == Qt::LeftButton && OnClick) OnClick(this);
      if (OnMouseUp) OnMouseUp(this, button, shift, AClient.x(), AClient.y());
      break;
    case QEvent::MouseButtonDblClick:
      if (OnDblClick) OnDblClick(this);
      break;
    default:
      break;
  }
  AEvent->accept();
}

void TStringGrid::mousePressEvent(QMouseEvent* AEvent) {
  const QPoint at = AEvent->position().toPoint();
  const QModelIndex cell = indexAt(at);
  // The left button selects, once the select-cell handler agrees; the others only click.
  if (AEvent->button() == Qt::LeftButton && cell.isValid()) {
    int32_t c = cell.column() + FixedCols(), r = cell.row() + FixedRows();
    if (MayMoveTo(c, r)) {
      // Only the current cell is pressed as already selected, which opens its editor: a press
      // elsewhere in a range starts a new selection.
      if (indexAt(at) != currentIndex() && !(AEvent->modifiers() & Qt::ShiftModifier)) {
        selectionModel()->clearSelection();
      }
      QTableView::mousePressEvent(AEvent);
      // Selecting from here on: a drag goes on only from a press the view took.
      if (state() == NoState) setState(DragSelectingState);
    }
  }
  MouseEvent(AEvent, ToClient(viewport(), at));
}

void TStringGrid::mouseMoveEvent(QMouseEvent* AEvent) {
  const QPoint at = AEvent->position().toPoint();
  bool pass = true;
  if (AEvent->buttons() & Qt::LeftButton) {
    // A drag selects a range, each cell entered through the select-cell handler.
    pass = (FOptions & goRangeSelect) && state() == DragSelectingState;
    const QModelIndex cell = indexAt(at);
    if (pass && cell.isValid() && cell != currentIndex()) {
      int32_t c = cell.column() + FixedCols(), r = cell.row() + FixedRows();
      pass = MayMoveTo(c, r);
    }
  }
  if (pass) QTableView::mouseMoveEvent(AEvent);
  MouseEvent(AEvent, ToClient(viewport(), at));
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* AEvent) {
  if (AEvent->button() == Qt::LeftButton) {
    QTableView::mouseReleaseEvent(AEvent);
    // The view ends a release in its idle state, as if a click's editor always opened later:
    // here it opened at once.
    if (state() != EditingState && indexWidget(currentIndex()) != nullptr) setState(EditingState);
  }
  MouseEvent(AEvent, ToClient(viewport(), AEvent->position().toPoint()));
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* AEvent) {
  if (AEvent->button() == Qt::LeftButton) QTableView::mouseDoubleClickEvent(AEvent);
  MouseEvent(AEvent, ToClient(viewport(), AEvent->position().toPoint()));
}

void TStringGrid::Wheel(QWheelEvent* AEvent, QPoint AClient) {
  // One event per notch; what no handler takes scrolls the rows, as the view scrolls them.
  const int notches = AEvent->angleDelta().y() / 120;
  const TShiftState shift = ShiftOf(AEvent->modifiers(), AEvent->buttons());
  bool handled = notches != 0;
  for (int i = 0; i < std::abs(notches); ++i) {
    bool h = false;
    if (notches > 0 && OnMouseWheelUp) OnMouseWheelUp(this, shift, {AClient.x(), AClient.y()}, h);
    if (notches < 0 && OnMouseWheelDown) {
      OnMouseWheelDown(this, shift, {AClient.x(), AClient.y()}, h);
    }
    handled = handled && h;
  }
  if (!handled) QTableView::wheelEvent(AEvent);
  AEvent->accept();
}

void TStringGrid::wheelEvent(QWheelEvent* AEvent) {
  Wheel(AEvent, ToClient(viewport(), AEvent->position().toPoint()));
}

bool TStringGrid::eventFilter(QObject* AWatched, QEvent* AEvent) {
  // The headers and the corner are the fixed cells: their mouse events are the grid's, at
  // the same client coordinates (a fixed cell is never selected), and the corner is painted as
  // a fixed cell.
  auto* w = qobject_cast<QWidget*>(AWatched);
  const bool fixedPart = w != nullptr && (w == horizontalHeader()->viewport() ||
                                          w == verticalHeader()->viewport() || w == FCorner);
  if (!fixedPart) return QTableView::eventFilter(AWatched, AEvent);
  switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::MouseButtonDblClick:
      MouseEvent(static_cast<QMouseEvent*>(AEvent),
                 ToClient(w, static_cast<QMouseEvent*>(AEvent)->position().toPoint()));
      return true;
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
        DrawCell(p, 0, 0, FCorner->rect(), gdFixed);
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
