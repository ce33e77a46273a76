// What the main window's tests share: a scope that answers every message box, filling the list, a
// fresh start without settings, a shown window, and waiting for a list operation.
#pragma once

#include "GuiTestMain.h"
#include "app/MainForm.h"
#include "core/Settings.h"
#include "gui/MessageBox.h"
#include "lang/Multilingual.h"

#include <QString>
#include <filesystem>
#include <memory>
#include <vector>

namespace kw::test {

// Answers every message box and records the question and the sounds.
class BoxScope {
public:
    explicit BoxScope(int answer) {
        OldBox_ = SetMessageBoxAnswerer([this, answer](const TMessageBoxCall& call) {
            Calls.push_back(call);
            return answer;
        });
        OldBeep_ = SetMessageBeeper([this](unsigned sound) { Beeps.push_back(sound); });
    }
    ~BoxScope() {
        SetMessageBoxAnswerer(std::move(OldBox_));
        SetMessageBeeper(std::move(OldBeep_));
    }
    BoxScope(const BoxScope&) = delete;
    BoxScope& operator=(const BoxScope&) = delete;
    std::vector<TMessageBoxCall> Calls;
    std::vector<unsigned> Beeps;

private:
    TMessageBoxAnswerer OldBox_;
    TMessageBeeper OldBeep_;
};

inline void Fill(TMainForm& form, int count, int firstSeed = 1) {
    for (int i = 0; i < count; ++i)
        form.IconList.Add(std::make_unique<TIconObject>(
            PatternIcon(32, 32, static_cast<uint32_t>(firstSeed + i)),
            QStringLiteral("icon%1").arg(firstSeed + i, 4, 10, QChar('0')).toStdString(), "/owner"));
}

// The language files of the source tree, and no settings file from an earlier test.
inline void FreshStart() {
    SetLanguageFolders({KESTROW_LANG_DIR});
    LoadLanguage("");
    std::error_code ignored;
    std::filesystem::remove(SettingsFilePath(), ignored);
}

// A main window of 800 × 400 after a fresh start, shown and active.
struct ShownForm {
    ShownForm() {
        FreshStart();
        form.resize(800, 400);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
    }
    TMainForm form;
};

// Waits until the list's operation, if any, has ended.
inline void WaitForList(TMainForm& form) {
    GuiMainThread().PumpUntil([&] { return !form.IconList.OperationRunning() && !form.IconList.Updating(); });
}

} // namespace kw::test
