/*
 * Checks how a MAPI message becomes a mail program's arguments, from the single name and address
 * helpers up to a whole send. Message supplies the records, and RecorderProgram writes a shell
 * script that takes the mail program's place and saves what it was given. RecordedArgs reads that
 * back for comparison. The last test puts the real xdg-email between the two, so the recorder then
 * sees what xdg-email passes on.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/mapi/mail_command.h"
#include "testsupport/swf_reader.h"

namespace {

namespace fs = std::filesystem;

// Works only inside a running test, because the folder is named after the current suite and test.
// Emptying it first keeps the output of an earlier run from satisfying a check; it is left in
// place afterwards.
fs::path FreshFolder() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = lwtest::TestOutputDir("app") / (std::string(info->test_suite_name()) + "." + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A file that cannot be opened reads as an empty string, so a recorder that never ran shows up as
// no arguments.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A stand-in mail program that writes its arguments, each ended by a NUL,
// to a file beside it, and exits with the given status.
fs::path RecorderProgram(const fs::path& dir, int status = 0) {
  const fs::path program = dir / "recorder";
  // Quoting "$@" keeps an argument with spaces in one piece, and the program's own name is not
  // part of it. The stream is a temporary, closed at the end of this statement, so the script is
  // complete before it is made executable and run.
  std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" << (dir / "args").string()
                         << "\"\nexit " << status << "\n";
  chmod(program.c_str(), 0755);
  return program;
}

std::vector<std::string> RecordedArgs(const fs::path& dir) {
  std::vector<std::string> args;
  const std::string text = Read(dir / "args");
  for (size_t start = 0; start < text.size();) {
    // Relies on the NUL after each argument, which also preserves empty ones: "a", NUL, NUL, "b",
    // NUL gives "a", "" and "b".
    const size_t end = text.find('\0', start);
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// The text of a mailto address with its %XX escapes decoded.
std::string Unescaped(const std::string& url) {
  std::string out;
  for (size_t i = 0; i < url.size(); ++i) {
    // "Body%20text" becomes "Body text": 20 in hexadecimal is 32, a space, and i skips the two
    // digits. A '%' with fewer than two characters after it is copied unchanged.
    if (url[i] == '%' && i + 2 < url.size()) {
      out += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += url[i];
    }
  }
  return out;
}

// Owns the strings and arrays that the MAPI records point to. Build stores raw pointers into them,
// so its result holds only while this object lives and the members stay unchanged; after changing
// one, call Build again. Each entry in paths needs one in names at the same index. By default
// there is one main recipient and no attachment.
struct Message {
  std::string subject = "Subject", body = "Body text";
  std::vector<std::string> paths, names;
  std::string address = "SMTP:support@example.org";
  MapiRecipDesc recipient{};
  std::vector<MapiFileDesc> files;
  MapiMessage message{};

  MapiMessage* Build() {
    recipient = {};
    recipient.ulRecipClass = MAPI_TO;
    recipient.lpszAddress = address.data();
    files.assign(paths.size(), MapiFileDesc{});
    for (size_t i = 0; i < paths.size(); ++i) {
      files[i].lpszPathName = paths[i].data();
      files[i].lpszFileName = names[i].data();
    }
    message = {};
    message.lpszSubject = subject.data();
    message.lpszNoteText = body.data();
    message.nRecipCount = 1;
    message.lpRecips = &recipient;
    message.nFileCount = static_cast<uint32_t>(files.size());
    message.lpFiles = files.data();
    return &message;
  }
};

TEST(MailCommand, SafeAttachmentNames) {
  // Each replaced character gives one '_': in the third case the space, '~', ';', '$' and '('
  // after "-rf" become five. The two UTF-8 bytes of an accented letter give a single one. In the
  // last case the literal is split so that the 'c' is not read as another digit of the hexadecimal
  // escape.
  const std::pair<std::string, std::string> cases[] = {
      {"Report.docx", "Report.docx"},
      {"My Report (v2).docx", "My_Report__v2_.docx"},
      {"a;rm -rf ~;$(x)`y`.doc", "a_rm_-rf_____x__y_.doc"},
      {"'quoted\".doc", "_quoted_.doc"},
      {"caf\xC3\xA9.doc", "caf_.doc"},
      {"..", "attachment"},
      {".", "attachment"},
      {"", "attachment"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"x.d\xC3\xB6" "c", "x.d_c"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lw::mapi::SafeAttachmentName(in), out) << in;
  const std::string longName = std::string(300, 'a') + ".docx";
  const std::string safe = lw::mapi::SafeAttachmentName(longName);
  EXPECT_EQ(safe.size(), 200u);
  EXPECT_EQ(safe.substr(safe.size() - 5), ".docx");
}

TEST(MailCommand, ArgumentVector) {
  Message m;
  const std::vector<std::string> argv = lw::mapi::XdgEmailArguments(*m.Build(), {"/tmp/x/a.doc"});
  EXPECT_EQ(argv, (std::vector<std::string>{"xdg-email", "--utf8", "--subject", "Subject", "--body", "Body text",
                                             "--attach", "/tmp/x/a.doc", "support@example.org"}));
  // The address starts with '-' and is left out; with no attachments either, the body is the last
  // argument.
  m.address = "-oProxyCommand=x";
  EXPECT_EQ(lw::mapi::XdgEmailArguments(*m.Build(), {}).back(), "Body text");
  EXPECT_EQ(lw::mapi::RecipientAddress("smtp:a@b"), "a@b");
  EXPECT_EQ(lw::mapi::RecipientAddress("a@b"), "a@b");
  EXPECT_EQ(lw::mapi::RecipientAddress(nullptr), "");
}

TEST(MailCommand, AttachmentIsCopiedUnderASafeName) {
  const fs::path dir = FreshFolder();
  const fs::path program = RecorderProgram(dir);
  // The folder name holds a command substitution and the file name has quotes, so a path that
  // reached a shell unquoted would not come through intact.
  fs::create_directories(dir / "docs $(evil)" / "copies");
  const fs::path document = dir / "docs $(evil)" / "Q3 'final'.docx";
  std::ofstream(document) << "document bytes";
  const std::string copies = (dir / "copies").string() + "/";
  fs::create_directories(copies);
  Message m;
  m.paths = {document.string()};
  m.names = {"Q3 'final'.docx"};
  EXPECT_EQ(lw::mapi::SendThroughMailProgram(m.Build(), program.string(), copies), SUCCESS_SUCCESS);
  const std::vector<std::string> args = RecordedArgs(dir);
  // The space and the quote before "final" give two underscores, the closing quote one.
  const std::string copy = copies + "Q3__final_.docx";
  EXPECT_EQ(args, (std::vector<std::string>{"--utf8", "--subject", "Subject", "--body", "Body text", "--attach",
                                             copy, "support@example.org"}));
  EXPECT_EQ(Read(copy), "document bytes");
}

TEST(MailCommand, Failures) {
  const fs::path dir = FreshFolder();
  Message m;
  // The missing source is noticed before the program is started, so the recorder's status plays no
  // part here.
  m.paths = {(dir / "missing.doc").string()};
  m.names = {"missing.doc"};
  EXPECT_EQ(lw::mapi::SendThroughMailProgram(m.Build(), RecorderProgram(dir).string(), dir.string() + "/"),
            MAPI_E_ATTACHMENT_NOT_FOUND);
  Message plain;
  // Status 4 differs from the one that stands for a missing file, so it maps to the general
  // failure, as does a program that cannot be started.
  EXPECT_EQ(lw::mapi::SendThroughMailProgram(plain.Build(), RecorderProgram(dir, 4).string(), dir.string() + "/"),
            MAPI_E_FAILURE);
  EXPECT_EQ(lw::mapi::SendThroughMailProgram(plain.Build(), (dir / "no-such-program").string(), dir.string() + "/"),
            MAPI_E_FAILURE);
  EXPECT_EQ(lw::mapi::SendThroughMailProgram(nullptr, "x", ""), MAPI_E_FAILURE);
}

// The real xdg-email, its mail program given by MAILER: the message reaches
// it as one mailto address with the subject, body, recipient and the copy.
TEST(MailCommand, RealXdgEmailHandsTheMessageOn) {
  if (!fs::exists("/usr/bin/xdg-email")) GTEST_SKIP() << "xdg-utils not installed";
  const fs::path dir = FreshFolder();
  const fs::path mailer = RecorderProgram(dir);
  const fs::path document = dir / "Annual Report.docx";
  std::ofstream(document) << "x";
  fs::create_directories(dir / "copies");
  Message m;
  m.paths = {document.string()};
  m.names = {"Annual Report.docx"};
  setenv("MAILER", mailer.c_str(), 1);
  const uint32_t result =
      lw::mapi::SendThroughMailProgram(m.Build(), "/usr/bin/xdg-email", (dir / "copies").string() + "/");
  // Cleared before the first assertion, which could leave the test early and pass the setting on
  // to later tests.
  unsetenv("MAILER");
  ASSERT_EQ(result, SUCCESS_SUCCESS);
  const std::vector<std::string> args = RecordedArgs(dir);
  ASSERT_EQ(args.size(), 1u);
  // Decoded first, so the checks below do not depend on which characters xdg-email chose to
  // escape.
  const std::string url = Unescaped(args[0]);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(url.rfind("mailto:support@example.org?", 0), 0u) << url;
  EXPECT_NE(url.find("subject=Subject"), std::string::npos) << url;
  EXPECT_NE(url.find("body=Body text"), std::string::npos) << url;
  EXPECT_NE(url.find("attach=" + (dir / "copies").string() + "/Annual_Report.docx"), std::string::npos) << url;
}

}  // namespace
