// Helpers shared by the grid control's own files; not part of its interface.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "lstringgrid.h"

class QKeyEvent;

namespace GridInternal {

QString ToQ(const std::string& AText);
TShiftState ShiftOf(Qt::KeyboardModifiers AMods, Qt::MouseButtons AButtons = Qt::NoButton);
TMouseButton ButtonOf(Qt::MouseButton AButton);
// Qt key to the toolkit's virtual-key code; 0 for keys without one.
uint16_t VirtualKeyOf(const QKeyEvent* AEvent);
// Bytes below 0x20 and 0x7F, which no key or paste may put into a cell.
bool IsControlByte(char AByte);
bool IsControlChar(QChar AChar);
// Lets assistive tools see every grid as a table; once per program.
void InstallGridAccessibility();

}  // namespace GridInternal
