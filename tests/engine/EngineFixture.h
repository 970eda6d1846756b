#pragma once

#include "ScriptedLine.h"
#include "engine/DownloadSession.h"
#include "support/DownloadState.h"
#include "support/Recorders.h"
#include "support/Tables.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbix::test {

// A message box as the user sees it.
struct ExpectedBox {
    const char *text;
    const char *title;
    PromptButtons buttons;
    PromptIcon icon;
    int defaultButton;
};

inline void ExpectBox(const MessageBoxRequest &got, const ExpectedBox &want)
{
    EXPECT_EQ(got.text, QString::fromUtf8(want.text));
    EXPECT_EQ(got.title, QString::fromUtf8(want.title));
    EXPECT_EQ(int(got.buttons), int(want.buttons));
    EXPECT_EQ(int(got.icon), int(want.icon));
    EXPECT_EQ(got.defaultButton, want.defaultButton);
}

// One download's state for the checks: a Node OS store without files (entries are set by hand),
// a selected file, its phase table, the settings, scripted prompts and a recording sink, and a
// message layer whose far end is a scripted peer on a virtual clock.
class EngineFixture : public ScriptedLine, public DownloadState {
protected:
    EngineFixture()
    {
        comms.SetLog(&sink);
        file.valid = true;
        file.kind = KindDesign;
    }

    // A session of the file as it stands now; Force Full Download changes are recorded.
    DownloadSession &startSession(bool forceFullDownload = false)
    {
        newSession(comms);
        session->setSupportAddress(TestSupportAddress);
        session->setForceFullDownload(forceFullDownload);
        session->setForceFullDownloadListener([this](bool on) { forceFullNotices.push_back(on); });
        return *session;
    }

    // What a version check left behind: the one box it showed (none: nullptr), Force Full
    // Download and the Node OS phase as they are now, and one notice if Force Full Download
    // changed from what it was before the check.
    void expectVerdict(const ExpectedBox *box, bool forceFullBefore, bool forceFullAfter, bool phaseSelectedAfter)
    {
        ASSERT_EQ(prompts.boxes.size(), box ? 1u : 0u);
        if (box)
            ExpectBox(prompts.boxes[0], *box);
        EXPECT_EQ(session->forceFullDownload(), forceFullAfter);
        EXPECT_EQ(session->nodeOSPhaseSelected(), phaseSelectedAfter);
        const std::vector<bool> notices =
            forceFullAfter == forceFullBefore ? std::vector<bool>{} : std::vector<bool>{forceFullAfter};
        EXPECT_EQ(forceFullNotices, notices);
    }

    std::vector<bool> forceFullNotices;
};

} // namespace orbix::test
