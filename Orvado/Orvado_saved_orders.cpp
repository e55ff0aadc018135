/*
 * Builds the dialog that lists saved orders on the left and shows the lines of the current one on
 * the right. The list model takes its names from the history folder once, at construction, and
 * reads a copy when its counts are asked for. When the current row changes, ShowCurrent reads that
 * copy into FCurrent, passes its counts back to the list model and lends its lines to the preview
 * model. FCurrent owns the order while the preview model only points at it, so the model must let
 * go before FCurrent is replaced. Choose then emits that same order and accepts the dialog.
 */
#include "Orvado_saved_orders.h"

#include <QAbstractTableModel>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <optional>
#include <vector>

namespace {

QString Day(const QDateTime& AWhen) {
  return AWhen.toString(QStringLiteral("dd/MM/yyyy"));
}
QString Time(const QDateTime& AWhen) {
  return AWhen.toString(QStringLiteral("HH:mm:ss"));
}

// French takes the singular for zero as well as one, hence the test above 1: 0 gives "0 ligne", 1
// gives "1 ligne", 2 gives "2 lignes".
QString Count(qsizetype AN, const char* ASingular, const char* APlural) {
  return QString::number(AN) + " " + QString::fromUtf8(AN > 1 ? APlural : ASingular);
}

}  // namespace

// The saves, newest first: date, time, lines, pieces. A row's copy is read the first time the
// row is asked for, and only its counts are kept.
class TSavedOrdersModel : public QAbstractTableModel {
 public:
  TSavedOrdersModel(const QDir& ADir, QObject* AParent) : QAbstractTableModel(AParent), FDir(ADir) {
    const std::deque<QString> names = ListHistory(ADir);
    // ListHistory gives the oldest first, so the names are copied in reverse and row 0 is the
    // newest save.
    FNames.assign(names.rbegin(), names.rend());
    // One empty slot per name: FCounts and FNames share the row as index and must keep the same
    // size.
    FCounts.resize(FNames.size());
  }

  int rowCount(const QModelIndex& AParent) const override {
    return AParent.isValid() ? 0 : static_cast<int>(FNames.size());
  }
  int columnCount(const QModelIndex& AParent) const override { return AParent.isValid() ? 0 : 4; }

  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override {
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole) return {};
    static const char* const CONST_TITLES[] = {"Date", "Heure", "Lignes", "Pièces"};
    return ASection >= 0 && ASection < 4 ? QString::fromUtf8(CONST_TITLES[ASection]) : QVariant();
  }

  // The date and time columns come from the file name alone; only columns 2 and 3 go through
  // CountsOf, which may read the copy from disk.
  QVariant data(const QModelIndex& AIndex, int ARole) const override {
    if (!AIndex.isValid() || AIndex.row() >= rowCount({})) return {};
    if (ARole == Qt::TextAlignmentRole) {
      return AIndex.column() >= 2 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    }
    if (ARole != Qt::DisplayRole) return {};
    const QString& name = FNames[static_cast<size_t>(AIndex.row())];
    const QDateTime when = HistoryCopyTime(name);
    switch (AIndex.column()) {
      case 0:
        return Day(when);
      case 1:
        return Time(when);
      default: {
        const TCounts& c = CountsOf(AIndex.row());
        // A copy that could not be read shows a dash in both count columns.
        if (!c.Found) return QString::fromUtf8("—");
        if (AIndex.column() == 2) return c.Lines;
        // A copy saved without its details has an unknown number of pieces, so it shows a dash
        // where a 0 would be misleading.
        return c.Detailed ? QVariant(c.Pieces) : QVariant(QString::fromUtf8("—"));
      }
    }
  }

  QString Name(int ARow) const { return FNames[static_cast<size_t>(ARow)]; }
  // Row ARow as the window read it, so that its counts need no second reading.
  void Read(int ARow, const TSavedOrder& AOrder) {
    FCounts[static_cast<size_t>(ARow)] = CountsOf(AOrder);
    // Only the two count columns depend on the copy's contents, so only they are repainted.
    emit dataChanged(index(ARow, 2), index(ARow, 3));
  }

 private:
  struct TCounts {
    bool Found = false;
    bool Detailed = false;
    qsizetype Lines = 0;
    qsizetype Pieces = 0;
  };

  static TCounts CountsOf(const TSavedOrder& AOrder) {
    return {AOrder.Found, AOrder.Detailed, std::ssize(AOrder.Lines), std::ssize(AOrder.Pieces)};
  }
  const TCounts& CountsOf(int ARow) const {
    // An empty slot means the copy has not been read yet. A failed read fills the slot too, with
    // Found false, so an unreadable copy is not read again at each repaint.
    std::optional<TCounts>& c = FCounts[static_cast<size_t>(ARow)];
    if (!c) c = CountsOf(ReadSavedOrder(FDir, Name(ARow)));
    return *c;
  }

  QDir FDir;
  std::vector<QString> FNames;
  // Mutable because data() is const yet fills the slots as rows are displayed.
  mutable std::vector<std::optional<TCounts>> FCounts;
};

// One save's lines: CIP, designation, quantity.
class TSavedLinesModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // The order is borrowed, not copied: it must outlive its use here, and null empties the table.
  // The reset makes the view drop whatever it held about the previous order's rows.
  void SetOrder(const TSavedOrder* AOrder) {
    beginResetModel();
    FOrder = AOrder;
    endResetModel();
  }

  int rowCount(const QModelIndex& AParent) const override {
    // The null test covers data() too, whose row check calls this method before it touches FOrder.
    return AParent.isValid() || FOrder == nullptr ? 0 : static_cast<int>(FOrder->Lines.size());
  }
  int columnCount(const QModelIndex& AParent) const override { return AParent.isValid() ? 0 : 3; }

  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override {
    if (ARole != Qt::DisplayRole) return {};
    // Rows are numbered from 1 in the vertical header.
    if (AOrientation == Qt::Vertical) return ASection + 1;
    static const char* const CONST_TITLES[] = {"CIP", "Désignation", "Qté"};
    return ASection >= 0 && ASection < 3 ? QString::fromUtf8(CONST_TITLES[ASection]) : QVariant();
  }

  QVariant data(const QModelIndex& AIndex, int ARole) const override {
    if (!AIndex.isValid() || AIndex.row() >= rowCount({}) || ARole != Qt::DisplayRole) return {};
    const TOrderLine& l = FOrder->Lines[static_cast<size_t>(AIndex.row())];
    switch (AIndex.column()) {
      case 0:
        return QString::fromStdString(l.Cip);
      case 1:
        return QString::fromStdString(l.Designation);
      default:
        return QString::fromStdString(l.Qte);
    }
  }

 private:
  const TSavedOrder* FOrder = nullptr;
};

TSavedOrdersWindow::TSavedOrdersWindow(QWidget* AParent, const QString& ADir)
    : QDialog(AParent), FDir(ADir) {
  setObjectName("SavedOrders_Form");
  setWindowTitle(QString::fromUtf8("Commandes sauvegardées"));
  // Fits the smallest screens the main window is shrunk for (1024 x 600).
  resize(860, 460);

  FOrders = new TSavedOrdersModel(FDir, this);
  List = new QTableView(this);
  List->setObjectName("SavedOrders_List");
  List->setAccessibleName(QString::fromUtf8("Commandes sauvegardées"));
  List->setModel(FOrders);
  List->setSelectionBehavior(QAbstractItemView::SelectRows);
  List->setSelectionMode(QAbstractItemView::SingleSelection);
  List->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the table for the next widget instead of moving from cell to cell.
  List->setTabKeyNavigation(false);
  List->verticalHeader()->hide();
  List->verticalHeader()->setDefaultSectionSize(List->fontMetrics().height() + 8);
  List->horizontalHeader()->setHighlightSections(false);
  // Fixed widths: fitting them to the contents would read every copy of the history.
  for (const auto& [col, text] : {std::pair{0, "00/00/0000"}, std::pair{1, "00:00:00"},
                                  std::pair{2, "Lignes"}, std::pair{3, "Pièces"}}) {
    List->setColumnWidth(col, List->fontMetrics().horizontalAdvance(QString::fromUtf8(text)) + 24);
  }
  int listWidth = List->frameWidth() * 2 + 4;
  for (int c = 0; c < 4; ++c) listWidth += List->columnWidth(c);
  // Room for the vertical scroll bar is reserved so that it does not cover the last column when it
  // appears.
  List->setMinimumWidth(listWidth + List->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  // Minimum and maximum are equal, so any extra width of the window goes to the preview.
  List->setMaximumWidth(List->minimumWidth());

  FLines = new TSavedLinesModel(this);
  Preview = new QTableView(this);
  Preview->setObjectName("SavedOrders_Preview");
  Preview->setAccessibleName(QString::fromUtf8("Lignes de la commande"));
  Preview->setModel(FLines);
  Preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Preview->setTabKeyNavigation(false);
  // One line a row, as in the grid: a long designation ends with an ellipsis.
  Preview->setWordWrap(false);
  Preview->verticalHeader()->setDefaultSectionSize(Preview->fontMetrics().height() + 8);
  Preview->horizontalHeader()->setStretchLastSection(false);
  // The designation takes the width left over by the CIP and quantity columns, whose widths are
  // set from sample texts.
  Preview->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  Preview->setColumnWidth(0, Preview->fontMetrics().horizontalAdvance("3400000000000") + 16);
  Preview->setColumnWidth(2, Preview->fontMetrics().horizontalAdvance("00000") + 16);

  Summary = new QLabel(this);
  Summary->setObjectName("SavedOrders_Summary");
  Summary->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(this);
  Resume = buttons->addButton("Reprendre", QDialogButtonBox::AcceptRole);
  Resume->setObjectName("SavedOrders_Resume");
  CloseButton = buttons->addButton("Fermer", QDialogButtonBox::RejectRole);
  CloseButton->setObjectName("SavedOrders_Close");
  Resume->setDefault(true);
  connect(Resume, &QPushButton::clicked, this, [this] { Choose(); });
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* right = new QVBoxLayout;
  right->addWidget(Summary);
  right->addWidget(Preview, 1);
  auto* lists = new QHBoxLayout;
  lists->addWidget(List);
  lists->addLayout(right, 1);
  auto* all = new QVBoxLayout(this);
  all->addLayout(lists, 1);
  all->addWidget(buttons);

  // The selection model exists only once setModel has been called. The connection must also
  // precede setCurrentIndex below, so that selecting the first row fills the preview.
  connect(List->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { ShowCurrent(); });
  // Return reaches the default button: the list passes it on. A double click chooses as well.
  connect(List, &QAbstractItemView::doubleClicked, this, [this] { Choose(); });
  if (FOrders->rowCount({}) > 0) {
    List->setCurrentIndex(FOrders->index(0, 0));
  } else {
    // With no row to select, no change signal comes; the direct call shows the empty message and
    // disables Resume.
    ShowCurrent();
  }
  List->setFocus(Qt::OtherFocusReason);
}

TSavedOrdersWindow::~TSavedOrdersWindow() = default;

// The pointer holds only until the current row changes, as ShowCurrent then replaces the order. A
// copy that could not be read is returned as well, with Found false.
const TSavedOrder* TSavedOrdersWindow::Current() const {
  return FCurrent.get();
}

void TSavedOrdersWindow::ShowCurrent() {
  const QModelIndex at = List->currentIndex();
  // The model lets go of the order before it is destroyed; in the reverse order it would point at
  // freed memory.
  FLines->SetOrder(nullptr);
  FCurrent.reset();
  if (!at.isValid()) {
    Summary->setText(QString::fromUtf8("Aucune commande sauvegardée dans ") +
                     QDir::toNativeSeparators(FDir.path()));
    Resume->setEnabled(false);
    return;
  }
  FCurrent = std::make_unique<TSavedOrder>(ReadSavedOrder(FDir, FOrders->Name(at.row())));
  // Done before the Found test, so that the row of an unreadable copy gets its dashes too.
  FOrders->Read(at.row(), *FCurrent);
  const TSavedOrder& o = *FCurrent;
  const QString when = Day(o.When) + QString::fromUtf8(" à ") + Time(o.When);
  if (!o.Found) {
    Summary->setText(QString::fromUtf8("Commande du ") + when + " illisible : " + o.Name);
    Resume->setEnabled(false);
    return;
  }
  // With 12 lines and 3 pieces the text ends in " : 12 lignes, 3 pièces"; without details the
  // count of pieces gives way to a remark.
  QString text = QString::fromUtf8("Commande du ") + when + " : " +
                 Count(std::ssize(o.Lines), "ligne", "lignes");
  if (o.Detailed) {
    text += ", " + Count(std::ssize(o.Pieces), "pièce", "pièces");
  } else {
    text += QString::fromUtf8(" (sauvegardée sans ses pièces ni ses désignations)");
  }
  Summary->setText(text);
  FLines->SetOrder(FCurrent.get());
  Resume->setEnabled(true);
}

void TSavedOrdersWindow::Choose() {
  // A double click gets here even when Resume is disabled, so an unreadable order is stopped here
  // as well.
  if (!FCurrent || !FCurrent->Found) return;
  // Emitted before accept(), with a reference to the order the window still owns; a receiver that
  // needs it later must copy it.
  emit Chosen(*FCurrent);
  accept();
}
