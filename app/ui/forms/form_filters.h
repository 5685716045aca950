#pragma once

// Input filters for text fields: what can be typed at all (the validators judge the rest).
//   edit->setValidator(FormFilters::digitsOnly(edit));

class QObject;
class QValidator;

namespace FormFilters {

// Digits only ("" included).
QValidator *digitsOnly(QObject *parent);
// Texts of the form ^\d*\.?\d*$ (digits with at most one decimal point).
QValidator *decimal(QObject *parent);

} // namespace FormFilters
