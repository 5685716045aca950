#pragma once

#include <QString>
#include <QStringList>

namespace qorb {

// Where Qt's own texts (qtbase_<lang>.qm) are looked for, in order: by default the copies the
// program carries in its data folder, then Qt's install folder. The translation layer loads
// them in the language the program's texts are shown in (English while no map is loaded), at
// each change of language.
void setQtTranslationFolders(QStringList folders);
QStringList qtTranslationFolders();
// <the program's folder>/data/translations, filled by the build.
QString carriedQtTranslationFolder();

} // namespace qorb
