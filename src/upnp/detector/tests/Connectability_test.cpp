/*
 * Feeds handwritten device descriptions to the connectability check and pins down its answer, the
 * target it hands back and the pairing events it writes. The fixture wires the check to fakes for
 * settings, events and fetching, and to a real request reader that shares one quick flag with the
 * fixture. A "Connect," text goes into the reader, and a later check of a description with that
 * MAC uses the request up, which the flag and the request count show. The remaining tests take the
 * helpers one at a time: element extraction, list splitting, the record layout and the reader's
 * limits.
 */
#include "upnp/detector/ConnectabilityCheck.h"
#include "upnp/detector/CurrentServerSettings.h"
#include "upnp/detector/DescriptionText.h"
#include "upnp/detector/DevInfoTblData.h"
#include "upnp/detector/UpnpGuid.h"

#include <gtest/gtest.h>

using namespace upnp;

namespace {

// A description with this target id is taken as a pairing request: the check answers 0 and writes
// an "Added" event until the camera's MAC has been requested.
constexpr char kSpecial[] = "{00000000-0000-0000-0001-FFFFFFFFFFFF}";
constexpr char kFirstTarget[] = "{11111111-2222-3333-4444-555555555555}";
constexpr char kOtherTarget[] = "{99999999-8888-7777-6666-555555555555}";

// The list is a plain member, so a test can fill it after the fixture has built the check.
struct FakeSettings : DetectorSettingsSource {
    bool searchType(std::wstring*) override { return false; }
    bool searchInterval(std::uint32_t*) override { return false; }
    std::vector<std::wstring> targetIds() override { return ids; }
    std::vector<std::wstring> ids;
};

struct RecordedEvents : PairingEventSink {
    void writeEvent(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// The tests hand the body straight to checkBody, so no fetch is needed and this one just fails.
struct NoDescriptions : DescriptionSource {
    DetectorResult getDevDesc(const std::string&, upnp::cLISTBUF&) override
    {
        return kResultFailed;
    }
};

std::string Vendor(const char* name, const std::string& text)
{
    return std::string("<ns:") + name + " xmlns:ns=\"urn:schemas-norva-com:schema-upnp\">" + text
        + "</ns:" + name + ">";
}

// A description; an empty text leaves the element out.
std::string Body(const std::string& target, const std::string& onService,
    const std::string& udn = "uuid:00000000-0000-0000-0001-001A2B3C4D5E")
{
    std::string body = "<root><URLBase>http://10.77.0.2:15740/</URLBase><device>"
                       "<manufacturer>Norva</manufacturer><modelName>Norva R1</modelName>";
    body += "<UDN>" + udn + "</UDN>";
    if (!target.empty()) {
        body += Vendor("X_targetId", target);
    }
    body += Vendor("X_deviceUsbId", "0x0D9B");
    if (!onService.empty()) {
        body += Vendor("X_onService", onService);
    }
    return body + "</device></root>";
}

Guid Udn(const char* text)
{
    return *parseUpnpGuid(text);
}

class ConnectabilityTest : public ::testing::Test {
protected:
    // The GUID argument and the UDN inside the body are independent: the argument carries the
    // pairing version, the body's UDN supplies the MAC, and a test can vary one while keeping the
    // other.
    int check(const std::string& body, const char* udn = "00000000-0000-0000-0001-001A2B3C4D5E")
    {
        // A fresh target keeps values of an earlier case from satisfying a later expectation.
        out_ = ConnectTarget{};
        return check_.checkBody(body, Udn(udn), &out_);
    }

    // Members are initialised in declaration order, so quick_ must precede reader_, and check_
    // must follow the four objects it is built on.
    std::atomic<std::uint8_t> quick_{0};
    FakeSettings settings_;
    RecordedEvents events_;
    NoDescriptions descriptions_;
    wsCPairingCmdReader reader_{quick_};
    ConnectabilityCheck check_{descriptions_, settings_, reader_, events_};
    ConnectTarget out_;
};

TEST_F(ConnectabilityTest, OnServiceAndPairingVersionDecideFirst)
{
    settings_.ids = {L"{11111111-2222-3333-4444-555555555555}"};
    struct Case {
        const char* name;
        std::string body;
        const char* udn;
        int expected;
    };
    // The version is the fourth group of the GUID read low byte first: 0001 is the bytes 00 01, so
    // 0x0100, which may connect, while 0101 gives 0x0101, which may not.
    const Case cases[] = {
        {"on service absent", Body(kFirstTarget, ""), "00000000-0000-0000-0001-001A2B3C4D5E", 0},
        {"on service 1", Body(kFirstTarget, "1"), "00000000-0000-0000-0001-001A2B3C4D5E", 0},
        {"on service 0", Body(kFirstTarget, "0"), "00000000-0000-0000-0001-001A2B3C4D5E", 1},
        {"version 0x0101", Body(kFirstTarget, "0"), "00000000-0000-0000-0101-001A2B3C4D5E", 0},
        {"version 0x0100", Body(kFirstTarget, "0"), "00000000-0000-0000-0001-001A2B3C4D5E", 1},
        {"target not listed", Body(kOtherTarget, "0"), "00000000-0000-0000-0001-001A2B3C4D5E", 0},
        {"no target: all ones", Body("", "0"), "00000000-0000-0000-0001-001A2B3C4D5E", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.body, c.udn), c.expected);
        // Expected for refused cases too, so the USB id has to be filled in before the check
        // decides.
        EXPECT_EQ(out_.usbId, 0x0D9Bu);
        if (c.expected == 1) {
            EXPECT_EQ(guidText(out_.target), kFirstTarget);
            EXPECT_EQ(out_.port, 15740);
            EXPECT_EQ(out_.onService, 0u);
        }
    }
    EXPECT_TRUE(events_.texts.empty());
}

TEST_F(ConnectabilityTest, AnUnrequestedPairingRequestIsOfferedThenConnectedOnceRequested)
{
    // The special id is in neither entry. Once the camera is requested, the first entry is handed
    // back in its place, so the order of the list counts.
    settings_.ids
        = {L"{11111111-2222-3333-4444-555555555555}", L"{99999999-8888-7777-6666-555555555555}"};
    EXPECT_EQ(check(Body(kSpecial, "0")), 0);
    EXPECT_EQ(
        events_.texts, (std::vector<std::string>{"Added,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2"}));
    // Lower case on purpose: the event shows the MAC in upper case, and the two must still match.
    reader_.handleMessage("Connect,00:1a:2b:3c:4d:5e");
    EXPECT_EQ(quick_, 1);
    EXPECT_EQ(check(Body(kSpecial, "0")), 1);
    EXPECT_EQ(guidText(out_.target), kFirstTarget);
    EXPECT_EQ(quick_, 0);
    EXPECT_EQ(reader_.requestCount(), 0u);
    // Still the one event from the first check: connecting a requested camera offers it no second
    // time.
    EXPECT_EQ(events_.texts.size(), 1u);
}

TEST_F(ConnectabilityTest, CommasAndControlCharactersOfADescriptionNeverShiftTheFields)
{
    struct Case {
        std::string model;
        std::string urlBase;
        const char* text;
    };
    // Each comma or control character becomes one space, so CR LF leaves two. The explicit length
    // 9 keeps the text behind the embedded NUL, which would otherwise end the string at "Nor".
    const Case cases[] = {
        {"Evil,AA:BB:CC:DD:EE:FF", "http://10.77.0.2:15740/",
            "Added,Evil AA:BB:CC:DD:EE:FF,00:1A:2B:3C:4D:5E,10.77.0.2"},
        {std::string("Nor\0va R1", 9), "http://10.77.0.2:15740/",
            "Added,Nor va R1,00:1A:2B:3C:4D:5E,10.77.0.2"},
        {"A\tB\r\nC\x7f\x01", "http://10.77.0.2,6,7:15740/",
            "Added,A B  C  ,00:1A:2B:3C:4D:5E,10.77.0.2 6 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string body = Body(kSpecial, "0");
        // 8 and 23 are the lengths of the replaced texts. The manufacturer is plain "Norva", so
        // the search for "Norva R1" lands on the model name.
        body.replace(body.find("Norva R1"), 8, c.model);
        body.replace(body.find("http://10.77.0.2:15740/"), 23, c.urlBase);
        events_.texts.clear();
        EXPECT_EQ(check(body), 0);
        EXPECT_EQ(events_.texts, (std::vector<std::string>{c.text}));
    }
}

TEST_F(ConnectabilityTest, ARequestMatchesTheWholeMacOnlyAndAnEmptyMacNever)
{
    // One id is the MAC cut short, the other the MAC with a byte more, so matching by prefix in
    // either direction would connect the camera.
    reader_.handleMessage("Connect,00:1A:2B:3C:4D");
    reader_.handleMessage("Connect,00:1A:2B:3C:4D:5E:FF");
    EXPECT_EQ(check(Body(kSpecial, "0")), 0);
    // A UDN that is no GUID yields no MAC. The camera is still offered, with the field left empty
    // so that the address stays in its place.
    EXPECT_EQ(check(Body(kSpecial, "0", "not-a-guid")), 0);
    EXPECT_EQ(events_.texts,
        (std::vector<std::string>{
            "Added,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2", "Added,Norva R1,,10.77.0.2"}));
    EXPECT_FALSE(reader_.isRequested(""));
    EXPECT_EQ(reader_.requestCount(), 2u);
}

TEST_F(ConnectabilityTest, WithAnEmptyListOnlyRequestedCamerasConnect)
{
    EXPECT_EQ(check(Body(kFirstTarget, "0")), 0);
    reader_.handleMessage("Connect,00:1A:2B:3C:4D:5E");
    EXPECT_EQ(check(Body(kSpecial, "0")), 1);
    // With no list entry to put in its place, the special id itself is handed back.
    EXPECT_EQ(guidText(out_.target), kSpecial);
}

TEST(DescriptionText, ElementsAreFoundByTheirExactTagAndCut)
{
    // The model of 200 characters is cut to 127, and the MAC is the last group of the UDN. The
    // target id carries a foreign namespace, so it must not be found.
    const std::string body = "<modelName>" + std::string(200, 'm') + "</modelName>"
        + "<URLBase>http://10.0.0.9/</URLBase><UDN>uuid:00000000-0000-0000-0001-0A0B0C0D0E0F</UDN>"
        + "<ns:X_targetId xmlns:ns=\"urn:other\">x</ns:X_targetId>";
    const CameraTexts texts = cameraTexts(body);
    EXPECT_EQ(texts.model, std::string(127, 'm'));
    EXPECT_EQ(texts.ip, "10.0.0.9");
    EXPECT_EQ(texts.mac, "0A:0B:0C:0D:0E:0F");
    EXPECT_EQ(vendorElementText(body, VendorElement::TargetId), std::nullopt);
    EXPECT_EQ(elementText("<UDN>unclosed", "<UDN>", 255), std::nullopt);
    EXPECT_EQ(ipOfUrlBase("http://10.77.0.2:15740/"), "10.77.0.2");
    EXPECT_EQ(ipOfUrlBase("http:/"), "");
}

TEST(CurrentServerSettings, TheTargetListIsSplitAtItsNuls)
{
    // The length of 6 is given because the literal holds NULs: a, NUL, b, c, NUL, NUL. The closing
    // NULs add no empty entry.
    EXPECT_EQ(
        splitMultiString(std::wstring(L"a\0bc\0\0", 6)), (std::vector<std::wstring>{L"a", L"bc"}));
    EXPECT_TRUE(splitMultiString(std::wstring(2, L'\0')).empty());
    EXPECT_EQ(splitMultiString(L"unterminated"), (std::vector<std::wstring>{L"unterminated"}));
}

TEST(DevInfoTblData, TheRecordHasItsWireLayout)
{
    // The record starts zeroed, so a nonzero byte at an offset can only come from the field set
    // here. Resizing or padding an earlier member would move it.
    DevInfoTblData record{};
    record.protocol = 1;
    record.interfaceType = 3;
    record.portType = 1;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    EXPECT_EQ(bytes[1090], 1);
    EXPECT_EQ(bytes[1098], 3);
    EXPECT_EQ(bytes[1100], 1);
}

TEST(PairingCmdReader, TextsThatAreNoRequestAreIgnoredAndTheTableHoldsEachIdOnce)
{
    std::atomic<std::uint8_t> quick{0};
    wsCPairingCmdReader reader(quick);
    // An empty id, ids of 40 and 32 characters, and other command words. Since 31 characters are
    // accepted below, 32 is the first length refused, and it is dropped rather than shortened.
    const std::vector<std::string> ignored = {"Connect,", "Connect," + std::string(40, 'a'),
        "connect,AA", "Disconnect,AA", "Connect," + std::string(32, 'b')};
    for (const std::string& text : ignored) {
        reader.handleMessage(text);
    }
    EXPECT_EQ(reader.requestCount(), 0u);
    EXPECT_EQ(quick, 0);
    reader.handleMessage("Connect,00:1a:2b:3c:4d:5e");
    reader.handleMessage("Connect,00:1A:2B:3C:4D:5E");
    EXPECT_EQ(reader.requestCount(), 1u);
    reader.handleMessage("Connect," + std::string(31, 'c'));
    EXPECT_EQ(reader.requestCount(), 2u);
}

TEST(PairingCmdReader, The257thIdIsDropped)
{
    std::atomic<std::uint8_t> quick{0};
    wsCPairingCmdReader reader(quick);
    // Ids id-0 to id-255 fill the 256 places, and id-256 finds none.
    for (int i = 0; i < 257; ++i) {
        reader.handleMessage("Connect,id-" + std::to_string(i));
    }
    EXPECT_EQ(reader.requestCount(), 256u);
    EXPECT_TRUE(reader.isRequested("ID-255"));
    EXPECT_FALSE(reader.isRequested("id-256"));
    // Removing the first entry must leave its neighbour findable.
    reader.removeRequest("id-0");
    EXPECT_EQ(reader.requestCount(), 255u);
    EXPECT_TRUE(reader.isRequested("id-1"));
}

}  // namespace
