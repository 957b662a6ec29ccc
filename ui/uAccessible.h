#pragma once

#include <QAccessible>
#include <QString>

#include <functional>

class QComboBox;
class QWidget;

namespace tessaro {

// A drop-down list that a screen reader announces by its label (its buddy),
// as it does an edit. Qt's own interface for a combo box names it by its
// current item on Linux, so "WiFi security:" would be read as "Open".
void NameByLabel(QComboBox& list);

// What a screen reader takes widget for, where Qt's guess from its class is
// wrong: a plain QWidget window is read as a filler, a QFrame panel as a frame
// (a window of its own, to a screen reader).
void GiveRole(QWidget& widget, QAccessible::Role role);

// A picture with a meaning of its own (a logo): read as a graphic of that name.
void NamePicture(QWidget& picture, const QString& name);

// Makes control a link for a screen reader: the link role, address as its
// name, and a press action that runs activate, as a click does.
void MakeLink(QWidget& control, const QString& address, std::function<void()> activate);

} // namespace tessaro
