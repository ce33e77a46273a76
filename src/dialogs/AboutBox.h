// The about box (window "AboutBox"): the logo, the version number and the legal notice of the version
// information, the licence, and links to the maker's mail address and web site, on a black panel.
//
// For the main window:
//   void ShowAboutBox(TAboutBox& box)   shows the box modally and returns when it is closed.
#pragma once

#include "core/VersionInfo.h"
#include "gui/LangWalker.h"
#include "lang/Multilingual.h"

#include <QDialog>
#include <QPixmap>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;

namespace kw {

class TILink;

inline constexpr const char* SupportMailAddress = "hello@kestrow.org";
inline constexpr const char* MakerWebAddress = "https://kestrow.org";
// The licence line (key "sLicense"); the licence's text is in LICENSE and in the package's copyright file.
inline constexpr const char* LicenseText =
    "Free software under the GNU General Public License, version 3 or later";

class TAboutBox final : public QDialog, public TLanguageWindow {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* lblVersion;
    QLabel* lblCopyright;
    QLabel* lblLicense;
    TILink* ILink2;
    TILink* ILink1;
    QPushButton* OKButton;

    // The version information the labels are read from (the program's own by default).
    TVersionInfo VersionInfo{&ApplicationVersionResource()};

    // Fills the labels; runs at every showing.
    void FormActivate();

    // The logo, drawn once: 98 by 100 pixels.
    static QPixmap Logo();

    void LanguageChanged() override { MLGProcessor.Translate(); }
    TFormTranslator MLGProcessor{*this};

    // Called once the box shows modally (tests act from here).
    std::function<void(TAboutBox&)> OnShown;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TLanguageWindowRegistration Registration_{*this};
};

void ShowAboutBox(TAboutBox& box);

} // namespace kw
