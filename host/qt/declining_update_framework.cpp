/*
 * Checks the form of a signing key and answers each update check at once, through the stored
 * callbacks.
 */
#include "host/qt/declining_update_framework.h"

#include <QByteArray>

namespace qorb::host {

int DecliningUpdateFramework::SetEddsaPublicKey(const std::string &base64Key)
{
    if (base64Key.size() != 44)
        return 0;
    // The length alone is not enough: depending on padding, 44 characters decode to 31, 32 or 33
    // bytes.
    const QByteArray::FromBase64Result key = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(base64Key), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    return key && key.decoded.size() == 32 ? 1 : 0;
}

void DecliningUpdateFramework::CheckUpdateWithUi()
{
    if (_onError)
        _onError();
    if (_onDismissed)
        _onDismissed();
}

} // namespace qorb::host
