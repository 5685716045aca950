#pragma once

// A drop-down as assistive tools need it. Choosing an item of its list through the
// accessibility interface (the item's action, or selecting the item) chooses it as a click
// does: the popup closes, the current index changes and `activated` is emitted. Its name
// carries the chosen value, "Colour: Red", or the label alone while nothing is chosen.
//   AccessibleCombo::install(combo, tr("Colour"));
//   AccessibleCombo::setLabel(combo, tr("Colour")); // after a change of language

class QComboBox;
class QString;

namespace AccessibleCombo {

void install(QComboBox *combo, const QString &label);
void setLabel(QComboBox *combo, const QString &label);
// "label: value", the label alone without a value, the value alone without a label.
QString nameFor(const QString &label, const QString &value);

} // namespace AccessibleCombo
