#include "Orvado_unit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

#include "lstringgrid.h"

TOrvado_Form* Orvado_Form = nullptr;

namespace {

// White cross on a red square, 23 x 23, drawn at the screen's density.
QIcon DeleteRowIcon(qreal ADpr) {
  QPixmap pix(QSize(23, 23) * ADpr);
  pix.setDevicePixelRatio(ADpr);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRectF(0, 0, 23, 23), QColor(200, 0, 0));
  p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(6, 6), QPointF(17, 17));
  p.drawLine(QPointF(17, 6), QPointF(6, 17));
  return QIcon(pix);
}

QPushButton* MakeButton(QWidget* AParent, const char* AName, const QString& ACaption, int ALeft,
                        int ATop, int AWidth, int AHeight) {
  auto* b = new QPushButton(ACaption, AParent);
  b->setObjectName(AName);
  b->setGeometry(ALeft, ATop, AWidth, AHeight);
  return b;
}

}  // namespace

TOrvado_Form::TOrvado_Form(QWidget* AParent) : QWidget(AParent) {
  Orvado_Form = this;
  setObjectName("Orvado_Form");
  setWindowTitle("Interface de Teletransmission Ravelin");
  move(57, 99);
  setFixedSize(730, 603);

  Button1 = MakeButton(this, "Button1", "Pilote Ravelin", 584, 11, 137, 27);
  Button2 = MakeButton(this, "Button2", QString::fromUtf8("Démarquer Pièces à Télétransmettre"),
                       312, 11, 258, 27);
  SauvegarderCommande_Button =
      MakeButton(this, "SauvegarderCommande_Button", "Sauvegarder", 200, 11, 97, 27);
  RecupLignes_Button = MakeButton(this, "RecupLignes_Button", "Charger Lignes", 11, 11, 122, 25);

  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setGeometry(152, 11, 25, 25);
  SpeedButton1->setIcon(DeleteRowIcon(devicePixelRatioF()));
  SpeedButton1->setIconSize(QSize(23, 23));
  SpeedButton1->setFocusPolicy(Qt::NoFocus);
  SpeedButton1->setAutoRaise(true);

  Teletrans_StringGrid = new TStringGrid(this);
  Teletrans_StringGrid->setObjectName("Teletrans_StringGrid");
  Teletrans_StringGrid->setGeometry(11, 52, 717, 544);
  Teletrans_StringGrid->SetColCount(5);
  Teletrans_StringGrid->SetFixedCols(1);
  Teletrans_StringGrid->SetRowCount(2);
  Teletrans_StringGrid->SetFixedRows(1);
  Teletrans_StringGrid->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine |
                                   goRangeSelect | goEditing | goSmoothScroll);

  // Tab order: Charger Lignes, Pilote Ravelin, grid, Démarquer, Sauvegarder.
  QWidget::setTabOrder(RecupLignes_Button, Button1);
  QWidget::setTabOrder(Button1, Teletrans_StringGrid);
  QWidget::setTabOrder(Teletrans_StringGrid, Button2);
  QWidget::setTabOrder(Button2, SauvegarderCommande_Button);

  connect(RecupLignes_Button, &QPushButton::clicked, this, [this] { RecupLignes_ButtonClick(); });
  connect(SauvegarderCommande_Button, &QPushButton::clicked, this,
          [this] { SauvegarderCommande_ButtonClick(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

  FormCreate();
}

TOrvado_Form::~TOrvado_Form() {
  if (Orvado_Form == this) Orvado_Form = nullptr;
}

void TOrvado_Form::closeEvent(QCloseEvent* AEvent) {
  AEvent->accept();
  // The main window's close ends the program, whatever other window is still open.
  QCoreApplication::quit();
}

void TOrvado_Form::FormCreate() {}
void TOrvado_Form::RecupLignes_ButtonClick() {}
void TOrvado_Form::SauvegarderCommande_ButtonClick() {}
void TOrvado_Form::SpeedButton1Click() {}
void TOrvado_Form::Button2Click() {}
void TOrvado_Form::Button1Click() {}
