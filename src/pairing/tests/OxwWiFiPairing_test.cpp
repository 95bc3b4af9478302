/*
 * Checks the camera tables, the events sent and the history file by feeding texts straight to
 * HandleText, as the event thread would. RecordingPairing swaps the event sender for one that
 * records each call and answers as the test chooses. Initialize is never called, so the tables
 * start empty and change only through the texts and calls of the test.
 */
#include "pairing/OxwWiFiPairing.h"

#include "pairing/PairingHistoryFile.h"
#include "platform/FileSystem.h"
#include "platform/KnownFolders.h"
#include "platform/tests/TempRoot.h"

#include <gtest/gtest.h>

namespace {

struct SentEvent {
    std::string channel;
    int event;
    WiFiCameraEntry camera;
};

// The pairing tables without detector or event thread; camera events are recorded.
class RecordingPairing : public OxwWiFiPairing {
public:
    RecordingPairing()
    {
        SetCameraEventSender([this](const char* channel, int event, const WiFiCameraEntry& camera) {
            sent.push_back({channel, event, camera});
            // Read at each call, so a test can make delivery fail at any point.
            return deliver;
        });
    }
    std::vector<SentEvent> sent;
    bool deliver = true;
};

constexpr char kBridge[] = "com.norva.vel.OxaWebcamUtility.CameraEvent";
constexpr char kService[] = "com.norva.vel.OxaWebcamUtility.Command";
constexpr char kAdded[] = "Added,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2";
const WiFiCameraEntry kCamera{"Norva R1", "00:1A:2B:3C:4D:5E", "10.77.0.2"};

class OxwWiFiPairingTest : public ::testing::Test {
protected:
    // The constructor body runs after root_ is built, so the folders are made with it in place.
    // The parent comes first, and both are needed before a history file can be saved.
    OxwWiFiPairingTest()
    {
        CreateFolder(JoinPath(GetKnownFolderPath(KnownFolder::CommonAppData), L"\\Norva"));
        CreateFolder(JoinPath(
            GetKnownFolderPath(KnownFolder::CommonAppData), L"\\Norva\\Oxa Webcam Utility"));
    }
    std::optional<std::string> History()
    {
        return ReadWholeFile(OxwWiFiPairing::GetPairingHistoryPath(), 1 << 20);
    }
    TempRoot root_;
};

TEST_F(OxwWiFiPairingTest, AddedCameraIsOfferedOnceAndGoesAfterTwoPassesWithoutIt)
{
    RecordingPairing pairing;
    pairing.HandleText(kAdded);
    pairing.HandleText(kAdded);
    ASSERT_EQ(pairing.sent.size(), 1u);
    EXPECT_EQ(pairing.sent[0].channel, kBridge);
    // The events are compared as numbers, so renumbering the enum fails these tests: 6 is the
    // request, 7 complete, 8 reconnect and 9 disconnect.
    EXPECT_EQ(pairing.sent[0].event, 6);
    EXPECT_EQ(pairing.sent[0].camera, kCamera);
    // Only marks the entry stale, so it is still listed.
    pairing.HandleText("Complete");
    EXPECT_EQ(pairing.GetUnpairedCameras().size(), 1u);
    // Announced again while stale: listed on, nothing sent.
    pairing.HandleText(kAdded);
    pairing.HandleText("Complete");
    EXPECT_EQ(pairing.GetUnpairedCameras().size(), 1u);
    // No "Added" came since the last "Complete", so the entry is still stale and goes.
    pairing.HandleText("Complete");
    EXPECT_TRUE(pairing.GetUnpairedCameras().empty());
    EXPECT_EQ(pairing.sent.size(), 1u);
}

TEST_F(OxwWiFiPairingTest, UnparsedAndUnknownTextsChangeNothing)
{
    RecordingPairing pairing;
    // "Added,a,b," has an empty IP address, "Added,a" and "Connected,x" lack commas, and
    // "Disconnected" ends before its start offset. "Complete " and "complete" miss the exact
    // comparison.
    for (const char* text : {"Added,a,b,", "Added,a", "Complete ", "complete", "Connected,x",
             "Disconnected", "Hello"}) {
        pairing.HandleText(text);
    }
    EXPECT_TRUE(pairing.sent.empty());
    EXPECT_TRUE(pairing.GetUnpairedCameras().empty());
    EXPECT_TRUE(pairing.GetPairedHistory().empty());
}

TEST_F(OxwWiFiPairingTest, ConnectedNewCameraIsCompletedAndSaved)
{
    RecordingPairing pairing;
    pairing.HandleText("Connected,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2");
    ASSERT_EQ(pairing.sent.size(), 1u);
    EXPECT_EQ(pairing.sent[0].channel, kService);
    EXPECT_EQ(pairing.sent[0].event, 7);
    // The table's entry is connected and kCamera is not, yet the bytes agree because the flag is
    // not written.
    EXPECT_EQ(History(), PairingHistoryFile::Serialize({kCamera}));
    EXPECT_EQ(pairing.GetPairedCameras().size(), 1u);

    // Known: a reconnect, the file as it was.
    WriteFileReplacing(OxwWiFiPairing::GetPairingHistoryPath(), "marker");
    pairing.HandleText("Disconnected,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2");
    EXPECT_TRUE(pairing.GetPairedCameras().empty());
    pairing.HandleText("Connected,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2");
    ASSERT_EQ(pairing.sent.size(), 3u);
    EXPECT_EQ(pairing.sent[1].event, 9);
    EXPECT_EQ(pairing.sent[2].event, 8);
    EXPECT_EQ(History(), "marker");
}

TEST_F(OxwWiFiPairingTest, UndeliveredEventsStillChangeTheTables)
{
    RecordingPairing pairing;
    pairing.deliver = false;
    pairing.HandleText("Connected,m,a,i");
    // The failed sends leave both entries in their tables, and the new pairing is saved all the
    // same.
    pairing.HandleText(kAdded);
    EXPECT_EQ(pairing.GetPairedHistory().size(), 1u);
    EXPECT_EQ(pairing.GetUnpairedCameras().size(), 1u);
    EXPECT_TRUE(History().has_value());
}

TEST_F(OxwWiFiPairingTest, DisconnectedUnknownCameraIsStillReported)
{
    RecordingPairing pairing;
    pairing.HandleText("Disconnected,m,a,i");
    ASSERT_EQ(pairing.sent.size(), 1u);
    // Event 9 goes out although no entry matches, and none is added.
    EXPECT_EQ(pairing.sent[0].event, 9);
    EXPECT_TRUE(pairing.GetPairedHistory().empty());
}

TEST_F(OxwWiFiPairingTest, ClearKeepsOnlyTheConnectedCameras)
{
    RecordingPairing pairing;
    pairing.HandleText("Connected,a,1,x");
    pairing.HandleText("Connected,b,2,y");
    pairing.HandleText("Disconnected,a,1,x");
    pairing.ClearPairedHistory();
    const std::vector<WiFiCameraEntry> kept = pairing.GetPairedHistory();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].modelName, "b");
    EXPECT_EQ(History(), PairingHistoryFile::Serialize(kept));
    // Now no camera is connected, so the table ends up empty and SavePairingHistory writes
    // nothing; the empty file comes from ClearPairedHistory itself.
    pairing.HandleText("Disconnected,b,2,y");
    pairing.ClearPairedHistory();
    EXPECT_TRUE(pairing.GetPairedHistory().empty());
    EXPECT_EQ(History(), "");
}

TEST_F(OxwWiFiPairingTest, HistoryPastTheCapIsNotWrittenAndTheLastGoodOneStays)
{
    RecordingPairing pairing;
    // 524288 bytes: one such name with its few extra bytes fits under the cap of 1048576, while
    // two names fill it alone and their other fields go past it.
    const std::string half(PairingHistoryFile::kMaxBytes / 2, 'm');
    pairing.HandleText("Connected," + half + ",a,1");
    const std::optional<std::string> first = History();
    ASSERT_TRUE(first);
    pairing.HandleText("Connected," + half + ",b,2");
    // The second camera stays in memory although its save was refused.
    EXPECT_EQ(pairing.GetPairedHistory().size(), 2u);
    EXPECT_EQ(History(), first);
}

TEST_F(OxwWiFiPairingTest, TextsThatAreNotUtf8AreKeptReadable)
{
    RecordingPairing pairing;
    // The byte E9 opens a three-byte UTF-8 sequence, but a comma follows. The byte becomes U+FFFD,
    // in UTF-8 EF BF BD, and the comma survives for the parser.
    pairing.HandleText("Connected,Caf\xe9,a,1");
    ASSERT_EQ(pairing.GetPairedHistory().size(), 1u);
    EXPECT_EQ(pairing.GetPairedHistory()[0].modelName, "Caf\xef\xbf\xbd");
    const std::optional<std::string> saved = History();
    ASSERT_TRUE(saved);
    const auto loaded = PairingHistoryFile::Parse(*saved);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, pairing.GetPairedHistory());
}

TEST_F(OxwWiFiPairingTest, ConnectCommandNeedsTheDetectorsSlot)
{
    RecordingPairing pairing;
    EXPECT_FALSE(pairing.SendConnectCommand(nullptr));
    // No detector runs here to offer the command slot, so opening it fails; the null entry above
    // is refused before any slot is tried.
    EXPECT_FALSE(pairing.SendConnectCommand(&kCamera));
}

}  // namespace
