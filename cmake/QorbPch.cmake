# Precompiled headers: one header set per kind of target, compiled once by the
# first target of that kind and reused by the others (same flags and defines).
set(QORB_PCH_STD <algorithm> <chrono> <functional> <map> <memory> <optional> <stdexcept> <string> <vector>)
set(QORB_PCH_CORE ${QORB_PCH_STD}
  <QByteArray> <QDateTime> <QHash> <QList> <QLocale> <QLoggingCategory> <QObject> <QPointer>
  <QRegularExpression> <QString> <QStringList> <QTimer> <QUrl> <QVariant>
  <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest>
  <QCoro/QCoroTask> <QCoro/QCoroNetworkReply> <QCoro/QCoroSignal> <nlohmann/json.hpp>)
set(QORB_PCH_WIDGETS_ONLY <QApplication> <QBoxLayout> <QLabel> <QPainter> <QPainterPath> <QPushButton>
  <QScrollArea> <QWidget>)
set(QORB_PCH_WIDGETS ${QORB_PCH_CORE} ${QORB_PCH_WIDGETS_ONLY})
set(QORB_PCH_HOST_QT ${QORB_PCH_STD} <QObject> <QPointer> <QString> <QTimer> ${QORB_PCH_WIDGETS_ONLY})
set(QORB_PCH_DEVSERVER ${QORB_PCH_STD} <mutex> <thread> <httplib.h> <nlohmann/json.hpp>)
set(QORB_PCH_TESTS ${QORB_PCH_WIDGETS} <QTest> <QSignalSpy> <gtest/gtest.h> <gmock/gmock.h>)

# Off by default: work trees that share one compiler cache build incrementally with it;
# clean builds (CI) turn it on.
option(QORB_PCH "Precompiled headers" OFF)

# qorb_pch(<target> <kind>): the first target of a kind compiles the set, later ones reuse it.
function(qorb_pch target kind)
  if(NOT QORB_PCH)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY QORB_PCH_OWNER_${kind})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${QORB_PCH_${kind}})
    set_property(GLOBAL PROPERTY QORB_PCH_OWNER_${kind} ${target})
  endif()
endfunction()
