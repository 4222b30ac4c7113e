// Runner of the Qt Quick tests of the shared UI components (one tst_*.qml per ctest entry).
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>

#include "ui/ui_defaults.h"

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

class MurvaleQmlTestSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() { murvale::app::install_ui_defaults(); }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/qt/qml")); }
};

QUICK_TEST_MAIN_WITH_SETUP(murvale_qml, MurvaleQmlTestSetup)

#include "qml_test_main.moc"
