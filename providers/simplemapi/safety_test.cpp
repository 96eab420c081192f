// The library's guards: what a folder must be to count as a Maildir, which leftovers are
// ours, when SMTP must encrypt, and profile files that others may read or change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "providers/simplemapi/maildir_check.h"
#include "providers/simplemapi/maildir_store.h"
#include "providers/simplemapi/mapi_profile.h"
#include "providers/simplemapi/mapi_session.h"
#include "providers/simplemapi/smtp_security.h"

namespace fs = std::filesystem;
using namespace mapi;

namespace {

class SafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "mapisafeXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string m_dir;
};

TEST_F(SafetyTest, OnlyAFolderWithCurAndNewIsAMaildir) {
    EXPECT_EQ(CheckMaildir(""), MaildirState::MISSING);
    EXPECT_EQ(CheckMaildir(m_dir + "/none"), MaildirState::MISSING);
    std::ofstream(m_dir + "/file") << "x";
    EXPECT_EQ(CheckMaildir(m_dir + "/file"), MaildirState::NOT_A_FOLDER);
    fs::create_directories(m_dir + "/box/new");
    EXPECT_EQ(CheckMaildir(m_dir + "/box"), MaildirState::NOT_A_MAILDIR);
    EXPECT_EQ(MaildirProblem(m_dir + "/box"),
              m_dir + "/box is not a Maildir (it has no cur/ and new/ folders)");
    std::ofstream(m_dir + "/box/cur") << "a file, not a folder";
    EXPECT_EQ(CheckMaildir(m_dir + "/box"), MaildirState::NOT_A_MAILDIR);
    fs::remove(m_dir + "/box/cur");
    fs::create_directories(m_dir + "/box/cur");
    EXPECT_EQ(CheckMaildir(m_dir + "/box"), MaildirState::MAILDIR);  // tmp/ is not needed
    EXPECT_EQ(MaildirProblem(m_dir + "/box"), "");
    EXPECT_EQ(MaildirProblem(m_dir + "/none"), m_dir + "/none does not exist");
}

TEST_F(SafetyTest, DeliveryNamesAndAttachmentNamesAreRecognised) {
    std::string id;
    ASSERT_EQ(DeliverToMaildir(m_dir + "/box", "Subject: x\n\nbody\n", false, &id), 0);
    EXPECT_TRUE(IsOwnDeliveryName(id)) << id;
    EXPECT_TRUE(IsOwnDeliveryName("1700000000.M12Q3R0123456789abcdef.host:2,S"));
    EXPECT_FALSE(IsOwnDeliveryName("1700000000.M12P34.host"));  // another program's
    EXPECT_FALSE(IsOwnDeliveryName("1700000000.M12Q3R0123456789abcde.host"));
    EXPECT_FALSE(IsOwnDeliveryName("1700000000.M12Q3R0123456789abcdefhost"));
    EXPECT_TRUE(IsAttachmentFileName("mapi-aB3xY9-report.pdf"));
    EXPECT_FALSE(IsAttachmentFileName("mapi-aB3xY-report.pdf"));
    EXPECT_FALSE(IsAttachmentFileName("mapi-aB3x.9-report.pdf"));
    EXPECT_FALSE(IsAttachmentFileName("map-aB3xY9-report.pdf"));
    // Nothing is left in tmp/ by a delivery.
    EXPECT_TRUE(fs::is_empty(m_dir + "/box/tmp"));
}

TEST_F(SafetyTest, StartTlsIsRequiredWhenCredentialsLeaveTheMachine) {
    auto plan = [](const std::string& url, const std::string& user, bool startTls = false) {
        MapiProfile p;
        p.smtpUrl = url;
        p.smtpUser = user;
        p.smtpPassword = user.empty() ? "" : "secret";
        p.smtpStartTls = startTls;
        return PlanSmtpSecurity(p);
    };
    EXPECT_TRUE(plan("smtp://mail.example.org:587", "me").requireStartTls);
    EXPECT_TRUE(plan("smtp://me:secret@mail.example.org", "").requireStartTls);
    EXPECT_TRUE(plan("smtp://me@mail.example.org", "").requireStartTls);
    EXPECT_TRUE(plan("smtp://192.168.1.5", "me").requireStartTls);
    EXPECT_TRUE(plan("smtp://[::ffff:10.0.0.1]", "me").requireStartTls);
    EXPECT_TRUE(plan("smtp://localhost.example.org", "me").requireStartTls);
    EXPECT_TRUE(plan("SMTP://MAIL.EXAMPLE.ORG", "me").requireStartTls);
    // This machine, encrypted transports, no credentials: nothing to protect on the wire.
    for (const char* url : {"smtp://localhost:25", "smtp://LocalHost", "smtp://a.localhost",
                            "smtp://127.0.0.1:2525", "smtp://127.3.4.5", "smtp://[::1]:25"}) {
        SCOPED_TRACE(url);
        const SmtpSecurity s = plan(url, "me");
        EXPECT_TRUE(s.valid);
        EXPECT_TRUE(s.loopback);
        EXPECT_FALSE(s.requireStartTls);
    }
    EXPECT_FALSE(plan("smtps://mail.example.org", "me").requireStartTls);
    EXPECT_TRUE(plan("smtps://mail.example.org", "me").implicitTls);
    EXPECT_FALSE(plan("smtp://mail.example.org", "").requireStartTls);
    // SmtpStartTls=1 asks for it anywhere.
    EXPECT_TRUE(plan("smtp://localhost", "", true).requireStartTls);
    EXPECT_FALSE(plan("not a url", "me").valid);
}

TEST_F(SafetyTest, ProfileFilesOpenToOthersAreRepairedOrRefused) {
    const std::string file = m_dir + "/profiles.ini";
    auto write = [&](const std::string& text, mode_t mode) {
        std::ofstream(file) << text;
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    };
    auto mode = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        return static_cast<unsigned>(st.st_mode & 07777);
    };
    std::string warning;
    EXPECT_EQ(ProtectProfileFile(m_dir + "/missing", {}, &warning), 0);

    // A password others could read: the file becomes private, with a warning.
    for (const char* secret :
         {"Password=p\n", "SmtpPassword=p\n", "SmtpUrl=smtp://me:p@mail.example.org/\n"}) {
        SCOPED_TRACE(secret);
        write(std::string("[A]\nStore=/x\n") + secret, 0644);
        EXPECT_TRUE(HoldsPassword(LoadProfiles(file).front()));
        EXPECT_EQ(ProtectProfileFile(file, LoadProfiles(file), &warning), 0);
        EXPECT_EQ(mode(), 0600u);
        EXPECT_NE(warning.find("holds a password and could be read by others"), std::string::npos)
            << warning;
        EXPECT_EQ(ProtectProfileFile(file, LoadProfiles(file), &warning), 0);
        EXPECT_EQ(warning, "");  // nothing more to repair
    }
    // Without a password, reading is fine; writing by others is not.
    write("[A]\nStore=/x\nSmtpUrl=smtp://me@mail.example.org\n", 0644);
    EXPECT_FALSE(HoldsPassword(LoadProfiles(file).front()));
    EXPECT_EQ(ProtectProfileFile(file, LoadProfiles(file), &warning), 0);
    EXPECT_EQ(mode(), 0644u);
    EXPECT_EQ(warning, "");
    write("[A]\nStore=/x\n", 0666);
    EXPECT_EQ(ProtectProfileFile(file, LoadProfiles(file), &warning), 0);
    EXPECT_EQ(mode(), 0644u);
    EXPECT_NE(warning.find("could be changed by others"), std::string::npos);

    // Another user's file cannot be made private: refused (only the super-user can hand
    // a file to another user to try it).
    if (::geteuid() == 0) {
        write("[A]\nStore=/x\nPassword=p\n", 0644);
        ASSERT_EQ(::chown(file.c_str(), 54321, 54321), 0);
        EXPECT_EQ(ProtectProfileFile(file, LoadProfiles(file), &warning), 3);  // LOGIN_FAILURE
        EXPECT_EQ(mode(), 0644u);
        EXPECT_NE(warning.find("cannot be made private"), std::string::npos);
    }
}

}  // namespace
