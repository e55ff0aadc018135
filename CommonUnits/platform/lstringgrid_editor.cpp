// The grid's cell editor: opening, closing, placing it and passing its text to the cell.
#include <QInputMethodEvent>
#include <QLineEdit>
#include <algorithm>

#include "lstringgrid.h"
#include "lstringgrid_p.h"

using namespace GridInternal;

bool TStringGrid::EditorMode() const {
  return FEditing;
}

void TStringGrid::SetEditorMode(bool AValue) {
  if (AValue) {
    OpenEditor(nullptr);
  } else {
    CloseEditor();
  }
}

void TStringGrid::OpenEditor(const QString* ATyped) {
  if (FEditing || !(FOptions & goEditing)) return;
  if (FCol < FFixedCols || FRow < FFixedRows || !ValidCell(FCol, FRow)) return;
  std::string value = Cells(FCol, FRow);
  if (OnGetEditText) OnGetEditText(this, FCol, FRow, value);
  FEditorOriginal = Cells(FCol, FRow);
  FEditing = true;
  FEditor->setFont(FFont.ToQFont());
  FEditor->setText(ToQ(value));
  ScrollToCurrent();
  FEditor->show();
  if (isVisible()) FEditor->setFocus(Qt::OtherFocusReason);
  FEditor->selectAll();
  if (ATyped != nullptr) {
    FEditor->insert(*ATyped);
    EditorTextEdited(FEditor->text());
  }
}

void TStringGrid::CloseEditor() {
  if (!FEditing) return;
  FEditing = false;
  // Take the focus back first, so that hiding the editor does not pass it to another control.
  if (FEditor->hasFocus()) setFocus(Qt::OtherFocusReason);
  FEditor->hide();
  viewport()->update();
}

void TStringGrid::PlaceEditor() {
  if (!FEditing) return;
  const TRect r = CellRect(FCol, FRow);
  if (r.Width() <= 1 || r.Height() <= 1) {
    FEditor->setGeometry(0, 0, 0, 0);
    return;
  }
  // Leave the grid lines at the right and bottom edges visible.
  FEditor->setGeometry(r.Left, r.Top, r.Width() - 1, r.Height() - 1);
}

void TStringGrid::EditorTextEdited(const QString& AText) {
  if (!FEditing) return;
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
  if (typed.isEmpty()) return;
  if (FEditing) {
    FEditor->insert(typed);
    EditorTextEdited(FEditor->text());
  } else if (FOptions & goEditing) {
    OpenEditor(&typed);
  }
}

QVariant TStringGrid::inputMethodQuery(Qt::InputMethodQuery AQuery) const {
  if (AQuery == Qt::ImEnabled) return (FOptions & goEditing) != 0;
  if (AQuery == Qt::ImCursorRectangle) {
    // The input method's window goes by the current cell.
    const TRect r = CellRect(FCol, FRow);
    return QRect(viewport()->mapTo(this, QPoint(r.Left, r.Top)), QSize(r.Width(), r.Height()));
  }
  return QAbstractScrollArea::inputMethodQuery(AQuery);
}
