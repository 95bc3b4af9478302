#include "platform/mailslot/Mailslot.h"

#include "platform/Win32Error.h"
#include "platform/tests/ChildProcess.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string SlotName(const std::string& tail)
{
    return "\\\\.\\mailslot\\Global\\OXW_TEST_" + std::to_string(::getpid()) + "\\" + tail;
}

bool WriteText(const std::string& name, const std::string& text)
{
    const auto writer = MailslotWriter::Open(name);
    return writer && writer->Write(text.data(), text.size());
}

std::string ReadText(Mailslot& slot)
{
    std::vector<uint8_t> message;
    return slot.Read(message) ? std::string(message.begin(), message.end()) : "<none>";
}

TEST(Mailslot, SecondCreateFailsWithAlreadyExistsWhateverTheCase)
{
    const std::string name = SlotName("Twice");
    const auto slot = Mailslot::Create(name, 0, 0);
    ASSERT_TRUE(slot);
    EXPECT_FALSE(Mailslot::Create(SlotName("TWICE"), 0, 0));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorAlreadyExists);
    EXPECT_TRUE(WriteText(SlotName("twice"), "hello"));
    EXPECT_EQ(ReadText(*slot), "hello");
}

TEST(Mailslot, OpenOfAMissingSlotFails)
{
    EXPECT_FALSE(MailslotWriter::Open(SlotName("missing")));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorFileNotFound);
}

TEST(Mailslot, MessagesArriveWholeInOrderWithTheirSender)
{
    const std::string name = SlotName("order");
    const auto slot = Mailslot::Create(name, 0, 0);
    MailslotInfo info;
    ASSERT_TRUE(slot->GetInfo(info));
    EXPECT_EQ(info.nextSize, kMailslotNoMessage);
    EXPECT_EQ(info.messageCount, 0u);
    EXPECT_EQ(info.readTimeout, 0u);
    std::vector<uint8_t> message;
    EXPECT_FALSE(slot->Read(message));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorSemTimeout);

    const auto writer = MailslotWriter::Open(name);
    for (const std::string text : {"first", "second one", ""}) {
        ASSERT_TRUE(writer->Write(text.data(), text.size()));
    }
    ASSERT_TRUE(slot->GetInfo(info));
    EXPECT_EQ(info.nextSize, 5u);
    EXPECT_EQ(info.messageCount, 3u);

    char small[4];
    uint32_t read = 0;
    EXPECT_FALSE(slot->Read(small, sizeof small, read));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorInsufficientBuffer);
    MailslotSender sender;
    ASSERT_TRUE(slot->Read(message, &sender));
    EXPECT_EQ(std::string(message.begin(), message.end()), "first");
    EXPECT_EQ(sender.pid, ::getpid());
    EXPECT_EQ(sender.uid, ::geteuid());
    EXPECT_EQ(ReadText(*slot), "second one");
    ASSERT_TRUE(slot->GetInfo(info));
    EXPECT_EQ(info.nextSize, 0u);
    EXPECT_EQ(ReadText(*slot), "");
}

TEST(Mailslot, LimitAndLargeMessages)
{
    const auto limited = Mailslot::Create(SlotName("limited"), 8, 0);
    const auto writer = MailslotWriter::Open(SlotName("limited"));
    EXPECT_FALSE(writer->Write("123456789", 9));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorInvalidParameter);
    EXPECT_TRUE(writer->Write("12345678", 8));

    const auto large = Mailslot::Create(SlotName("large"), 0, 0);
    std::vector<uint8_t> big(kMailslotMaxMessage);
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<uint8_t>(i * 7);
    }
    const auto bigWriter = MailslotWriter::Open(SlotName("large"));
    EXPECT_TRUE(bigWriter->Write(big.data(), big.size()));
    EXPECT_FALSE(bigWriter->Write(big.data(), big.size() + 1));
    std::vector<uint8_t> got;
    ASSERT_TRUE(large->Read(got));
    EXPECT_EQ(got, big);
}

TEST(Mailslot, ConcurrentWritersNeverInterleave)
{
    const auto slot = Mailslot::Create(SlotName("busy"), 0, kMailslotWaitForever);
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([w] {
            const auto writer = MailslotWriter::Open(SlotName("busy"));
            const std::string text(1000, static_cast<char>('a' + w));
            for (int i = 0; i < 25; ++i) {
                writer->Write(text.data(), text.size());
            }
        });
    }
    for (int i = 0; i < 100; ++i) {
        const std::string text = ReadText(*slot);
        ASSERT_EQ(text.size(), 1000u);
        EXPECT_EQ(text, std::string(1000, text[0]));
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
}

TEST(Mailslot, ClosedSlotRefusesWritesAndItsNameIsFree)
{
    const std::string name = SlotName("closed");
    auto slot = Mailslot::Create(name, 0, 0);
    const auto writer = MailslotWriter::Open(name);
    slot.reset();
    EXPECT_FALSE(writer->Write("x", 1));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorFileNotFound);
    EXPECT_TRUE(Mailslot::Create(name, 0, 0));
}

TEST(Mailslot, SlotOfAnEndedCreatorIsGone)
{
    const std::string name = SlotName("crashed");
    ASSERT_EQ(
        InChild([&] { return Mailslot::Create(name, 0, 0).release() != nullptr ? 0 : 1; }), 0);
    EXPECT_FALSE(MailslotWriter::Open(name));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorFileNotFound);
    const auto slot = Mailslot::Create(name, 0, 0);
    ASSERT_TRUE(slot);
    EXPECT_TRUE(WriteText(name, "fresh"));
    EXPECT_EQ(ReadText(*slot), "fresh");
}

TEST(Mailslot, SecurityDecidesWhoMayWrite)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user needs root";
    }
    // Named before the fork: the names hold this process's id.
    const std::string mineName = SlotName("mine");
    const std::string allName = SlotName("all");
    const auto mine = Mailslot::Create(mineName, 0, 0);
    const auto all = Mailslot::Create(allName, 0, 0, ObjectSecurity::Everyone);
    const int result = InChild([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            return 10;
        }
        if (MailslotWriter::Open(mineName) || Win32::GetLastError() != Win32::kErrorAccessDenied) {
            return 1;
        }
        return WriteText(allName, "from nobody") ? 0 : 2;
    });
    ASSERT_EQ(result, 0);
    MailslotSender sender;
    std::vector<uint8_t> message;
    ASSERT_TRUE(all->Read(message, &sender));
    EXPECT_EQ(sender.uid, 65534u);
    EXPECT_EQ(std::string(message.begin(), message.end()), "from nobody");
}

}  // namespace
