/*
 * Checks the about box's texts, look and layout by opening real TAboutBox windows. Tests of the
 * labels build a version resource in memory, hand it to the box and run it through a helper that
 * reads the labels while the box is up and then closes it with Enter. The fixed look is checked on
 * a box shown directly. The language is state shared by the whole program, so the test that
 * switches it resets it before and after.
 */
#include "dialogs/AboutBox.h"

#include "GuiTestMain.h"
#include "controls/ILink.h"

#include <QLabel>
#include <QPushButton>

using namespace kw;

namespace {

struct TLabels {
    QString Version, Copyright;
};

TLabels Show(TAboutBox& box) {
    TLabels labels;
    // Set before ShowAboutBox, because the key press sent from here is what closes the box and
    // lets that call return.
    box.OnShown = [&](TAboutBox& shown) {
        labels = {shown.lblVersion->text(), shown.lblCopyright->text()};
        QTest::keyClick(&shown, Qt::Key_Return); // Enter presses OK
    };
    ShowAboutBox(box);
    return labels;
}

TVersionResource Resource(bool translations, std::optional<std::string> copyright) {
    TVersionResource resource;
    // Each number packs two 16-bit parts, high part first: 2 and 1, then 0 and 57, which the label
    // shows as 2.1.0.57.
    resource.Fixed = TVersionResource::TFixedInfo{(2u << 16) | 1u, (0u << 16) | 57u};
    // This pair, written as eight hex digits, is the key 040904E4 used below. Without it the
    // notice is still stored, but the label is expected to read Unknown.
    if (translations)
        resource.Translations = {{0x0409, 0x04E4}};
    // No value leaves the entry out, while an empty string stores an empty entry. The rows expect
    // Unknown for the first and an empty label for the second.
    if (copyright)
        resource.StringTables["040904E4"]["LegalCopyright"] = *copyright;
    return resource;
}

} // namespace

class AboutBoxTest : public QObject {
    Q_OBJECT

private slots:
    void labelsFromTheVersionInformation_data() {
        QTest::addColumn<bool>("translations");
        QTest::addColumn<bool>("hasCopyright");
        QTest::addColumn<QString>("copyright");
        QTest::addColumn<QString>("expected");
        QTest::newRow("with notice") << true << true << "(c) Maker"
                                     << "(c) Maker";
        QTest::newRow("no translation table") << false << true << "(c) Maker"
                                              << "Unknown";
        QTest::newRow("no notice") << true << false << ""
                                   << "Unknown";
        QTest::newRow("empty notice") << true << true << ""
                                      << "";
    }
    void labelsFromTheVersionInformation() {
        QFETCH(bool, translations);
        QFETCH(bool, hasCopyright);
        QFETCH(QString, copyright);
        QFETCH(QString, expected);
        // Declared before the box, so it outlives the box that is given its address.
        const TVersionResource resource =
            Resource(translations, hasCopyright ? std::optional(copyright.toStdString()) : std::nullopt);
        TAboutBox box;
        box.VersionInfo = TVersionInfo(&resource);
        const TLabels labels = Show(box);
        QCOMPARE(labels.Version, QString("Version 2.1.0.57"));
        QCOMPARE(labels.Copyright, expected);
        QVERIFY(!box.isVisible());
    }

    void withoutVersionInformation() {
        TAboutBox box;
        box.VersionInfo = TVersionInfo(nullptr);
        const TLabels labels = Show(box);
        QCOMPARE(labels.Version, QString("Version Unknown"));
        QCOMPARE(labels.Copyright, QString("Unknown"));
    }

    void blackFramelessBoxWithTwoLinks() {
        TAboutBox box;
        box.show();
        QCOMPARE(box.size(), QSize(379, 282));
        QVERIFY(box.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(box.palette().color(QPalette::Window), QColor(Qt::black));
        // Reads a painted pixel, since the palette alone does not prove what is drawn.
        QCOMPARE(box.grab().toImage().pixelColor(360, 100), QColor(Qt::black));
        QCOMPARE(box.ILink2->URL(), QString("mailto:hello@kestrow.org"));
        QCOMPARE(box.ILink1->URL(), QString("https://kestrow.org"));
        QCOMPARE(box.ILink1->ColorVisited(), QColor(128, 128, 128));
        QCOMPARE(box.lblVersion->palette().color(QPalette::WindowText), QColor(9, 228, 247));
        QCOMPARE(box.ProgramIcon->pixmap().size(), QSize(98, 100));
        QCOMPARE(box.ProgramIcon->pos(), QPoint(32, 24));
    }

    // The licence line sits beside the version, whole, over none of the other texts, and follows the
    // language.
    void licenceLineBesideTheVersion() {
        TAboutBox box;
        box.VersionInfo = TVersionInfo(nullptr);
        QString shown;
        box.OnShown = [&](TAboutBox& b) {
            shown = b.lblLicense->text();
            const QRect licence = b.lblLicense->geometry();
            QVERIFY(b.Panel1->rect().contains(licence));
            // The height the wrapped text needs at the label's width must fit the label, or its
            // last line would be cut off.
            QVERIFY(b.lblLicense->heightForWidth(licence.width()) <= licence.height());
            for (const QWidget* other : std::initializer_list<const QWidget*>{
                     b.ProgramIcon, b.lblVersion, b.lblCopyright, b.ILink1, b.ILink2, b.OKButton})
                QVERIFY2(!licence.intersects(other->geometry()), qPrintable(other->objectName()));
            QTest::keyClick(&b, Qt::Key_Return);
        };
        ShowAboutBox(box);
        QCOMPARE(shown, QString("Free software under the GNU General Public License, version 3 or later"));

        ResetLanguageState();
        SetLanguageFolders({KESTROW_LANG_DIR});
        LoadLanguage("Deutsch");
        // Shows the same box again, now in German. Show replaces the OnShown handler above, so the
        // English text in shown stays as it was.
        const TLabels labels = Show(box);
        QCOMPARE(
            box.lblLicense->text(),
            QString::fromUtf8("Freie Software unter der GNU General Public License, Version 3 oder später"));
        QCOMPARE(labels.Copyright, QString("Unknown"));
        ResetLanguageState();
    }
};

KW_GUI_TEST_MAIN(AboutBoxTest)
#include "AboutBoxTest.moc"
