// The updater against a local https server: a throwaway certificate authority and
// minisign key pairs are made when the tests start; the "program" that gets
// replaced is a file in a temporary folder.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "inline_app.h"
#include "lib/updater/updater.h"
#include "lib/updater/updater_facility.h"
#include "lib/updater/updater_minisign.h"
#include "shell/commands.h"

namespace fs = std::filesystem;
using namespace brisklist::updater;

namespace {

// Reads the whole file as raw bytes. If nothing can be read, the result is an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is flushed and closed at the end of this statement, so a read right after
// it sees the new bytes.
void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Output is discarded. A nonzero exit records a fatal failure, which returns from this helper
// only, so the caller keeps running.
void sh(const std::string& command) { ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command; }

// The server script, run until the suite ends.
class Server {
 public:
  // Forks the server script with its stdout on a pipe, then blocks until the script prints the
  // port it listens on. That way the port need not be fixed in advance.
  void start(const fs::path& folder, const fs::path& cert, const fs::path& key) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      // Redirected before exec, so the port the script prints goes into the pipe.
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      execl("/usr/bin/python3", "python3", UPDATER_SERVER_SCRIPT, folder.c_str(), cert.c_str(), key.c_str(), nullptr);
      // Reached only if execl fails. _exit keeps the child from running the parent's exit
      // handlers.
      _exit(127);
    }
    // The parent closes its copy of the write end, so fscanf sees end of file if the child dies
    // without printing, instead of waiting for ever.
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    ASSERT_EQ(fscanf(f, "%d", &port_), 1) << "the test server did not start";
    fclose(f);
  }
  // Sends SIGTERM and then reaps the child. The pid_ > 0 check skips this when start never forked.
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Uses the address that the server certificate names in its subjectAltName, so host checks on
  // that certificate pass.
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The new build: a shell script that prints 0.3.0, padded with 4000 '#' characters and a newline.
const std::string kNewProgram = "#!/bin/sh\necho 'brisklist 0.3.0'\n" + std::string(4000, '#') + "\n";
const std::string kOldProgram = "#!/bin/sh\necho 'brisklist 0.2.0'\n";
// An older build, once signed and published in its day.
const std::string kOldBuild = "#!/bin/sh\necho 'brisklist 0.1.0'\n";

// Suite-wide state is static and built once: the temporary folder, the keys, the signed files and
// the server. Each test gets only its own folder holding the program to replace.
class UpdaterTest : public ::testing::Test {
 protected:
  // The order matters. Certificates and keys come first, then the served files and their
  // signatures, and the server starts last, once everything it serves exists.
  static void SetUpTestSuite() {
    // mkdtemp fills in the XXXXXX in place, so the template must be a writable array. It creates
    // the folder with mode 0700.
    char tmpl[] = "/tmp/brisklist-updater-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    served_ = dir_ / "served";
    fs::create_directory(served_);
    const std::string d = dir_.string();
    // The tests' own authority and a server certificate for 127.0.0.1.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // A self-signed P-256 authority with no passphrase (-nodes), valid for one day.
    sh("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d + "/ca.crt -days 1 -subj /CN=updater-test-ca");
    // The server's key and signing request, with the loopback address as its common name.
    sh("openssl req" + ec + " -keyout " + d + "/server.key -out " + d + "/server.csr -subj /CN=127.0.0.1");
    // The address must also appear as an IP entry in subjectAltName. That entry is passed in
    // through this extension file.
    write_file(dir_ / "san.cnf", "subjectAltName=IP:127.0.0.1\n");
    // The authority signs the server certificate, so a client that trusts only ca.crt accepts the
    // server.
    sh("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.crt -CAkey " + d + "/ca.key -CAcreateserial -out " +
       d + "/server.crt -days 1 -extfile " + d + "/san.cnf");
    // Two throwaway signing keys: the trusted one and a stranger's.
    sh("minisign -G -W -f -p " + d + "/good.pub -s " + d + "/good.key");
    // -W makes a key with no password and -f overwrites old files. Any signature made with the
    // second key must be refused.
    sh("minisign -G -W -f -p " + d + "/other.pub -s " + d + "/other.key");

    // From one build, the calls below make five signatures: brisklist-0.3.0.minisig with the
    // trusted key, -other with the stranger's key, -legacy in minisign's legacy form, -bare with a
    // free-text comment, and -default with minisign's own comment.
    write_file(served_ / "brisklist-0.3.0", kNewProgram);
    sign("brisklist-0.3.0", "good", "");
    sign("brisklist-0.3.0", "other", "-other");
    sign("brisklist-0.3.0", "good", "-legacy", "-l");
    // Trusted comments that do not name the release: free text, and minisign's own.
    sign("brisklist-0.3.0", "good", "-bare", "-t 'brisklist 0.3.0'");
    // A single space as flags adds no option, but it does stop sign from adding its versioned
    // comment, so minisign writes its default trusted comment.
    sign("brisklist-0.3.0", "good", "-default", " ");
    write_file(served_ / "brisklist-0.1.0", kOldBuild);
    // Signed with the trusted key and the comment "version:0.1.0 file:brisklist-0.1.0", so it
    // verifies but names an older release.
    sign("brisklist-0.1.0", "good", "");
    // The bytes of 0.3.0 under a name its signature does not give.
    write_file(served_ / "brisklist-latest", kNewProgram);
    // Unsigned. Checked against the signature of 0.3.0, its extra line makes the bytes differ.
    write_file(served_ / "tampered", kNewProgram + "rm -rf ~\n");
    // 65536 bytes with a valid signature, so the oversize case fails on the size cap and not on
    // the signature.
    write_file(served_ / "big", std::string(64 * 1024, 'x'));
    sign("big", "good", "");
    server_ = std::make_unique<Server>();
    server_->start(served_, dir_ / "server.crt", dir_ / "server.key");
  }

  // The server is stopped before the folder it serves is removed. The error_code overload keeps a
  // failed removal from throwing.
  static void TearDownTestSuite() {
    server_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Signs `file` with the trusted comment that names it as its release
  // ("version:<v> file:<name>", the version taken from the name), unless `flags`
  // give a comment of their own.
  static void sign(const std::string& file, const std::string& key, const std::string& suffix,
                   const std::string& flags = "") {
    // Ten characters is the length of "brisklist-", so "brisklist-0.1.0" gives "0.1.0". Names
    // without that prefix, such as "big", get "0.3.0".
    const std::string version = file.starts_with("brisklist-") ? file.substr(10) : "0.3.0";
    const std::string comment =
        flags.find("-t") != std::string::npos || flags == " " ? "" : " -t 'version:" + version + " file:" + file + "'";
    // For example, ("brisklist-0.3.0", "good", "-legacy", "-l") runs minisign -S -l -s …/good.key
    // -m …/brisklist-0.3.0 -x …/brisklist-0.3.0-legacy.minisig -t 'version:0.3.0
    // file:brisklist-0.3.0'.
    sh("minisign -S " + flags + " -s " + (dir_ / (key + ".key")).string() + " -m " + (served_ / file).string() +
       " -x " + (served_ / (file + suffix + ".minisig")).string() + comment);
  }

  // `name` must include any suffix, as in "brisklist-0.3.0-other".
  static std::string signature(const std::string& name) { return read_file(served_ / (name + ".minisig")); }

  // Each test gets a folder named after itself, holding only the program: the old build with mode
  // 0755. expect_untouched relies on that single entry.
  void SetUp() override {
    program_dir_ = dir_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(program_dir_);
    program_ = program_dir_ / "brisklist";
    write_file(program_, kOldProgram);
    fs::permissions(program_, fs::perms(0755));
  }

  // Points the updater at a manifest in the served folder, trusts only the good key, and trusts
  // only the tests' authority.
  Settings settings(const std::string& manifest = "manifest.json") const {
    Settings s;
    s.endpoint = server_->url("/files/" + manifest);
    s.public_key = read_file(dir_ / "good.pub");
    s.ca_file = (dir_ / "ca.crt").string();
    return s;
  }

  // Builds an offer directly, without check, so a test can pair any download path with any
  // signature and version. The last two fields stay empty.
  static Manifest offer(const std::string& path, const std::string& sig, const std::string& version = "0.3.0") {
    return Manifest{version, server_->url(path), signature(sig), "", ""};
  }

  // The program is untouched and no temporary file is left beside it.
  void expect_untouched() const {
    EXPECT_EQ(read_file(program_), kOldProgram);
    // Exactly one entry, the program itself, so no partial download is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(program_dir_), fs::directory_iterator()), 1);
  }

  static inline fs::path dir_, served_;
  static inline std::unique_ptr<Server> server_;
  fs::path program_dir_, program_;
};

// compare must give 1, 0 or -1, and is checked in both directions. Numbers compare as numbers
// (0.10.0 above 0.9.9). A release ranks above its prereleases, numeric prerelease parts compare
// numerically, text parts rank above numeric ones, and a longer prerelease ranks above its own
// prefix. A leading "v" and "+build" metadata are accepted, and the metadata is ignored when
// comparing.
TEST(UpdaterVersion, OrdersSemanticVersions) {
  struct Case {
    const char *a, *b;
    int order;
  };
  for (const Case& c : {Case{"0.3.0", "0.2.0", 1},
                        {"0.2.0", "0.2.0", 0},
                        {"0.10.0", "0.9.9", 1},
                        {"1.0.0", "1.0.0-rc.1", 1},
                        {"1.0.0-rc.2", "1.0.0-rc.10", -1},
                        {"1.0.0-alpha", "1.0.0-1", 1},
                        {"1.0.0-alpha.1", "1.0.0-alpha", 1},
                        {"v0.2.1+build.7", "0.2.0", 1},
                        {"0.2.0+a", "0.2.0+b", 0}}) {
    const auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare(*a, *b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(compare(*b, *a), -c.order) << c.b << " vs " << c.a;
  }
  // Refused: too few or too many parts, a non-number, a leading zero, an empty prerelease and a
  // leading dash.
  for (const char* bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1.2.3-", "1.2.3.4", "-1.2.3"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

// Each body must be refused with exactly this message. A null version counts as missing, an http
// url is refused while parsing, and an empty signature counts as missing.
TEST(UpdaterManifest, RefusesWhatIsNotAManifest) {
  struct Case {
    const char* body;
    const char* error;
  };
  for (const Case& c : {
           Case{"not json", "更新清单无效：不是 JSON 对象"},
           {"[1]", "更新清单无效：不是 JSON 对象"},
           {R"({"url":"https://x/a","signature":"s"})", "更新清单无效：缺少 version"},
           {R"({"version":3,"url":"https://x/a","signature":"s"})", "更新清单无效：version 不是文本"},
           {R"({"version":"0.3.0","url":["https://x/a"],"signature":"s"})", "更新清单无效：url 不是文本"},
           {R"({"version":"0.3.0","url":"https://x/a","signature":"s","notes":{"zh":"修复"}})",
            "更新清单无效：notes 不是文本"},
           {R"({"version":"0.3.0","url":"https://x/a","signature":"s","pub_date":20260301})",
            "更新清单无效：pub_date 不是文本"},
           {R"({"version":null,"url":"https://x/a","signature":"s"})", "更新清单无效：缺少 version"},
           {R"({"version":"soon","url":"https://x/a","signature":"s"})", "更新清单无效：版本号 soon 不是语义化版本"},
           {R"({"version":"0.3.0","signature":"s"})", "更新清单无效：缺少 url"},
           {R"({"version":"0.3.0","url":"http://x/a","signature":"s"})", "更新清单无效：下载地址必须使用 https"},
           {R"({"version":"0.3.0","url":"https://x/a","signature":""})", "更新清单无效：缺少 signature"},
       }) {
    const auto m = parse_manifest(c.body);
    ASSERT_FALSE(m) << c.body;
    EXPECT_EQ(m.error(), c.error) << c.body;
  }
  // A notes field that is a string is accepted and kept as it is.
  const auto m = parse_manifest(R"({"version":"0.3.0","url":"https://x/a","signature":"s","notes":"修复"})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m.value().notes, "修复");
}

// The key is accepted in three forms: the whole .pub file with its comment line, the key line
// alone, and the whole file in base64. Each must then verify a real signature.
TEST_F(UpdaterTest, PublicKeyIsReadInEachOfItsForms) {
  const std::string file = read_file(dir_ / "good.pub");
  // Everything after the first newline, which is the key line without the untrusted comment.
  const std::string line = file.substr(file.find('\n') + 1);
  const std::string base64 = [&] {
    // -w0 keeps the base64 on a single line.
    const std::string command = "base64 -w0 " + (dir_ / "good.pub").string() + " > " + (dir_ / "good.pub.b64").string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    return read_file(dir_ / "good.pub.b64");
  }();
  for (const std::string& form : {file, line, base64}) {
    const auto key = parse_public_key(form);
    ASSERT_TRUE(key) << "[" << form << "]";
    EXPECT_TRUE(verify(kNewProgram, signature("brisklist-0.3.0"), key.value()));
  }
  // Refused: an empty text, a comment followed by a key too short to be one, and text that is not
  // base64.
  for (const std::string& bad : {std::string(""), std::string("untrusted comment: x\nRWQ="), std::string("!!")}) {
    EXPECT_FALSE(parse_public_key(bad)) << bad;
  }
}

TEST_F(UpdaterTest, SignaturesVerifyOnlyForTheTrustedKeyAndTheExactBytes) {
  const auto key = parse_public_key(read_file(dir_ / "good.pub")).value();
  const std::string sig = signature("brisklist-0.3.0");
  // Both the prehashed form (minisign's default) and the legacy one.
  EXPECT_EQ(verify(kNewProgram, sig, key).value(), "version:0.3.0 file:brisklist-0.3.0");
  EXPECT_TRUE(verify(kNewProgram, signature("brisklist-0.3.0-legacy"), key));

  std::string flipped = kNewProgram;
  // Index 20 falls in "echo 'brisklist 0.3.0'": the shebang line fills indices 0–9, so index 20 is
  // the 'k' of brisklist.
  flipped[20] ^= 1;
  EXPECT_EQ(verify(flipped, sig, key).error(), "更新文件的签名校验失败");
  // A signature from another key fails with its own message, not with the message for changed
  // bytes.
  EXPECT_EQ(verify(kNewProgram, signature("brisklist-0.3.0-other"), key).error(), "更新文件不是用受信任的密钥签名的");

  // A trusted comment changed after signing breaks the global signature.
  std::string forged = sig;
  // "version:0.3.0" is 13 characters, so exactly that text is replaced in the signature file.
  forged.replace(forged.find("version:0.3.0"), 13, "version:9.9.9");
  EXPECT_EQ(verify(kNewProgram, forged, key).error(), "更新文件签名中的可信注释校验失败");
  // Both unparsable text and a signature cut in half give the format error.
  for (const std::string& bad : {std::string("garbage"), sig.substr(0, sig.size() / 2)}) {
    EXPECT_EQ(verify(kNewProgram, bad, key).error(), "更新文件的签名格式无效");
  }
}

// check must send the caller's headers and must offer a manifest only when its version is above
// the current 0.2.0. The test expects the served folder's seen-version file to hold the header
// value after each check. The signature "s" is enough here because check does not verify it.
TEST_F(UpdaterTest, CheckSendsTheVersionAndOffersOnlyStrictlyNewerVersions) {
  struct Case {
    const char* served;  // null: no manifest, the server answers 204
    bool offered;
  };
  for (const Case& c : {Case{"0.3.0", true},
                        {"0.2.0", false},
                        {"0.1.9", false},
                        {"0.2.0-rc.1", false},
                        {"0.2.1-beta", true},
                        {nullptr, false}}) {
    // For example, "m-0.2.1-beta.json". With no version the name is "m-none.json", which is never
    // written.
    const std::string name = std::string("m-") + (c.served ? c.served : "none") + ".json";
    if (c.served) {
      write_file(served_ / name, std::string(R"({"version":")") + c.served + R"(","url":")" +
                                     server_->url("/files/brisklist-0.3.0") + R"(","signature":"s"})");
    }
    const auto found = check(settings(name), {"0.2.0", {{"X-App-Version", "0.2.0"}}, 15'000});
    ASSERT_TRUE(found) << found.error();
    // A check that finds nothing still succeeds, with an empty optional, so only has_value tells
    // the cases apart.
    EXPECT_EQ(found.value().has_value(), c.offered) << name;
    EXPECT_EQ(read_file(served_ / "seen-version"), "0.2.0");
  }
}

// The download goes through the /redirect/1/ route, so redirects over https are followed. After
// the install the folder must hold only the program, with the new bytes and the old 0755 mode.
TEST_F(UpdaterTest, InstallsASignedNewerVersionInPlaceOfTheProgram) {
  nlohmann::json manifest = {{"version", "0.3.0"},
                             {"url", server_->url("/redirect/1/files/brisklist-0.3.0")},
                             {"signature", signature("brisklist-0.3.0")},
                             {"notes", "新版本"}};
  write_file(served_ / "install.json", manifest.dump());
  const auto found = check(settings("install.json"), {"0.2.0", {}, 15'000});
  ASSERT_TRUE(found && found.value()) << (found ? "no update" : found.error());

  // The manifest name in settings no longer matters here: install uses only the offer, plus the
  // settings' key and authority.
  const auto done = download_and_install(settings(), *found.value(), "0.2.0", program_.string(), 15'000);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(program_), kNewProgram);
  EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0755));
  EXPECT_EQ(std::distance(fs::directory_iterator(program_dir_), fs::directory_iterator()), 1);
}

TEST_F(UpdaterTest, RefusesEveryDownloadThatDoesNotVerify) {
  struct Case {
    const char* what;
    std::string path, sig;
    std::size_t cap;
    std::string error;
  };
  // 1 << 20 is 1048576 bytes, large enough for every file served, except where a case sets its own
  // cap.
  const std::size_t cap = std::size_t(1) << 20;
  for (const Case& c : {
           Case{"tampered", "/files/tampered", "brisklist-0.3.0", cap, "更新文件的签名校验失败"},
           {"wrong key", "/files/brisklist-0.3.0", "brisklist-0.3.0-other", cap, "更新文件不是用受信任的密钥签名的"},
           {"truncated", "/truncated/brisklist-0.3.0", "brisklist-0.3.0", cap, ""},
           {"oversize", "/files/big", "big", 32 * 1024, "更新文件超过大小上限（32768 字节）"},
           {"missing", "/files/nothing-here", "brisklist-0.3.0", cap, "更新服务器返回状态码 404"},
           {"redirect to http", "/to-http/files/brisklist-0.3.0", "brisklist-0.3.0", cap, ""},
       }) {
    Settings s = settings();
    s.max_download_bytes = c.cap;
    const auto done = download_and_install(s, offer(c.path, c.sig), "0.2.0", program_.string(), 15'000);
    ASSERT_FALSE(done) << c.what;
    // An empty expected text means any non-empty error is accepted.
    if (!c.error.empty()) EXPECT_EQ(done.error(), c.error) << c.what;
    else EXPECT_FALSE(done.error().empty()) << c.what;
    expect_untouched();
  }
}

// Fields are split on spaces and tabs, and other words such as "timestamp:…" or a bare "hashed"
// are skipped. version and file must each appear exactly once with a non-empty value. Every
// refusal gives the same message.
TEST(UpdaterTrustedComment, NamesTheVersionAndTheFileExactlyOnce) {
  struct Case {
    const char* comment;
    const char *version, *file;  // null: refused
  };
  for (const Case& c : {
           Case{"version:0.3.0 file:brisklist-0.3.0", "0.3.0", "brisklist-0.3.0"},
           {"file:brisklist-0.3.0\tversion:0.3.0-rc.1", "0.3.0-rc.1", "brisklist-0.3.0"},
           {"timestamp:1700000000\tfile:brisklist-0.3.0\thashed version:0.3.0", "0.3.0", "brisklist-0.3.0"},
           {"brisklist 0.3.0", nullptr, nullptr},
           {"timestamp:1700000000\tfile:brisklist-0.3.0\thashed", nullptr, nullptr},
           {"version:0.3.0", nullptr, nullptr},
           {"version: file:brisklist-0.3.0", nullptr, nullptr},
           {"version:0.1.0 version:0.3.0 file:brisklist-0.3.0", nullptr, nullptr},
           {"version:0.3.0 file:a file:b", nullptr, nullptr},
           {"", nullptr, nullptr},
       }) {
    const auto release = parse_trusted_comment(c.comment);
    if (!c.version) {
      ASSERT_FALSE(release) << c.comment;
      EXPECT_EQ(release.error(), "更新文件签名的可信注释未注明版本和文件名") << c.comment;
      continue;
    }
    ASSERT_TRUE(release) << c.comment;
    EXPECT_EQ(release.value().version, c.version);
    EXPECT_EQ(release.value().file, c.file);
  }
}

// The manifest is not signed: whoever answers for the update server could offer
// any build ever signed under any number. Only what the signature names installs.
TEST_F(UpdaterTest, InstallsOnlyTheReleaseTheSignatureNames) {
  // current is the running version passed to the install. version is what the unsigned manifest
  // claims.
  struct Case {
    const char* what;
    std::string version, path, sig, current, error;
  };
  // In the first case the version is both a mismatch and older than the current one, and the
  // mismatch is what gets reported. So the manifest-against-signature check comes before the
  // newer-than-current check.
  for (const Case& c : {
           Case{"an old build announced as newer", "9.9.9", "/files/brisklist-0.1.0", "brisklist-0.1.0", "0.2.0",
                "更新文件签名中的版本 0.1.0 与更新清单的版本 9.9.9 不符"},
           {"an old build as itself", "0.1.0", "/files/brisklist-0.1.0", "brisklist-0.1.0", "0.2.0",
            "更新文件签名中的版本 0.1.0 不比当前版本 0.2.0 新"},
           {"the running version again", "0.3.0", "/files/brisklist-0.3.0", "brisklist-0.3.0", "0.3.0",
            "更新文件签名中的版本 0.3.0 不比当前版本 0.3.0 新"},
           {"signed bytes under another name", "0.3.0", "/files/brisklist-latest", "brisklist-0.3.0", "0.2.0",
            "更新文件签名中的文件名 brisklist-0.3.0 与下载地址的文件名 brisklist-latest 不符"},
           {"a comment of free text", "0.3.0", "/files/brisklist-0.3.0", "brisklist-0.3.0-bare", "0.2.0",
            "更新文件签名的可信注释未注明版本和文件名"},
           {"minisign's own comment", "0.3.0", "/files/brisklist-0.3.0", "brisklist-0.3.0-default", "0.2.0",
            "更新文件签名的可信注释未注明版本和文件名"},
       }) {
    const auto done =
        download_and_install(settings(), offer(c.path, c.sig, c.version), c.current, program_.string(), 15'000);
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error(), c.error) << c.what;
    expect_untouched();
  }
  // What the server announced as 9.9.9 was offered by the check; the install refused it.
  write_file(served_ / "rollback.json", nlohmann::json({{"version", "9.9.9"},
                                                        {"url", server_->url("/files/brisklist-0.1.0")},
                                                        {"signature", signature("brisklist-0.1.0")}})
                                            .dump());
  // check trusts the unsigned manifest, so 9.9.9 is offered. The signature naming 0.1.0 stops the
  // install.
  const auto found = check(settings("rollback.json"), {"0.2.0", {}, 15'000});
  ASSERT_TRUE(found && found.value());
  EXPECT_FALSE(download_and_install(settings(), *found.value(), "0.2.0", program_.string(), 15'000));
  expect_untouched();
}

TEST_F(UpdaterTest, SpeaksHttpsOnly) {
  Settings plain = settings();
  // A plain http endpoint is refused with a message that names it.
  plain.endpoint = "http://127.0.0.1:" + std::to_string(server_->port()) + "/files/manifest.json";
  EXPECT_EQ(check(plain, {"0.2.0", {}, 5'000}).error(), "更新地址必须使用 https：" + plain.endpoint);

  Settings redirected = settings();
  // The https endpoint answers with a redirect to http, and the error must mention http.
  redirected.endpoint = server_->url("/to-http/files/manifest.json");
  const auto via_http = check(redirected, {"0.2.0", {}, 5'000});
  ASSERT_FALSE(via_http);
  EXPECT_NE(via_http.error().find("http"), std::string::npos) << via_http.error();

  // A server whose certificate is from no authority we trust.
  Settings untrusted = settings();
  // A CA file that does not exist leaves no authority for the server's certificate, so the check
  // fails.
  untrusted.ca_file = (dir_ / "server.crt").string() + ".missing";
  EXPECT_FALSE(check(untrusted, {"0.2.0", {}, 5'000}));

  // A header that would smuggle a second line into the request.
  EXPECT_EQ(check(settings(), {"0.2.0", {{"X-App-Version", "0.2.0\r\nX-Evil: 1"}}, 5'000}).error(),
            "请求头无效：X-App-Version");
}

// The install runs in a child process, so changing the user or permissions does not touch the test
// process. The error text comes back over a pipe.
TEST_F(UpdaterTest, AnUnwritableFolderFailsWithTheSystemsTextAndKeepsTheProgram) {
  // As a user who may not write the program's folder (a system package install).
  fs::permissions(dir_, fs::perms(0755));
  fs::permissions(program_dir_, fs::perms(0755));
  const Settings s = settings();
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(out[0]);
    // The group is changed before the user, because once it is no longer root the process cannot
    // change its group.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    // As a non-root user, removing the folder's write bit gives the same refusal.
    if (geteuid() != 0) chmod(program_dir_.c_str(), 0555);
    const auto done =
        download_and_install(s, offer("/files/brisklist-0.3.0", "brisklist-0.3.0"), "0.2.0", program_.string(), 15'000);
    const std::string text = done ? "ok" : done.error();
    (void)!write(out[1], text.data(), text.size());
    // _exit ends the child without running the test framework's exit handling.
    _exit(0);
  }
  close(out[1]);
  std::string text;
  char buf[512];
  // Reads until end of file, which comes once the child has written and exited.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  close(out[0]);
  waitpid(child, nullptr, 0);
  // Write permission comes back so TearDownTestSuite can remove the folder.
  chmod(program_dir_.c_str(), 0755);
  // The system's error text with its error number, passed through unchanged.
  EXPECT_EQ(text, "Permission denied (os error 13)");
  expect_untouched();
}

// replace_file must keep the target's mode bits (0750 here). For a path that does not exist it
// returns the system's error text instead of creating the file.
TEST_F(UpdaterTest, ReplaceKeepsTheModeBitsOfTheProgram) {
  fs::permissions(program_, fs::perms(0750));
  ASSERT_TRUE(replace_file(program_.string(), "new"));
  EXPECT_EQ(read_file(program_), "new");
  EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0750));
  EXPECT_EQ(replace_file((program_dir_ / "gone").string(), "x").error(), "No such file or directory (os error 2)");
}

}  // namespace

namespace {

// A server that takes connections and never answers them: a check without a
// time-out would wait on it for ever.
class SilentServer {
 public:
  // Listens on a loopback port the system chooses, but never accepts. The kernel still completes
  // connections into the listen queue, so a client connects and then waits for an answer that
  // never comes.
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // A failure is only recorded, so port_ stays whatever getsockname last left in addr.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no listening socket";
    }
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { close(); }
  // Closing resets the connections still waiting, which ends any call that hangs on one.
  void close() {
    // Setting fd_ to -1 makes a second call, such as the destructor after close, do nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/manifest.json"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// kind stays Failed when the call succeeded; only failed answers carry a kind.
struct CheckAnswer {
  bool ok = false;
  std::string text;
  shell::ErrorKind kind = shell::ErrorKind::Failed;
};

}  // namespace

// The page's time-out: one too large for the transfer's type is refused (cast, it
// would be no time-out at all), and a fraction of a millisecond is not cut to 0
// (which means none): either would wait on a silent server for ever.
TEST(UpdaterFacility, APagesTimeoutAlwaysEndsTheCheck) {
  SilentServer server;
  Settings settings;
  settings.endpoint = server.url();
  // The updater's command for the page, aimed at the silent server, with 0.2.0 as the running
  // version.
  auto facility = brisklist::make_updater_facility(settings, "0.2.0");
  testing_shell::InlineApp app;
  shell::CommandRegistry commands;
  facility->setup(app, commands);
  // The exact rejection that each refused case must give.
  const std::string refused = "invalid args `timeout` for command `plugin:updater|check`: at most 600000 ms";
  struct Case {
    double timeout;
    bool refused;
  } cases[] = {{1e300, true}, {9.3e18, true}, {600001, true}, {0.5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout);
    // The promise is shared so it outlives this loop pass, whichever thread the reply runs on.
    auto answer = std::make_shared<std::promise<CheckAnswer>>();
    // Dispatch runs on its own thread, so the test can stop waiting even if the call hangs.
    std::thread call([&commands, &app, answer, timeout = c.timeout] {
      shell::Invocation inv{app, "main"};
      commands.dispatch(
          inv, "plugin:updater|check", {{"timeout", timeout}}, shell::Reply([answer](auto r) {
            answer->set_value({r.ok(), r.ok() ? r.value() : r.error(), r.ok() ? shell::ErrorKind::Failed : r.kind()});
          }));
    });
    auto future = answer->get_future();
    const bool answered = future.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Closing the socket resets the waiting connections, so a hung call ends and join below
    // returns.
    if (!answered) server.close();  // lets the hung call end, so the test can
    // Joined before the assertion: a std::thread destroyed while still joinable would call
    // std::terminate.
    call.join();
    ASSERT_TRUE(answered) << "the check waited on the silent server";
    const CheckAnswer got = future.get();
    // Every case fails, since the server never answers. Only the refused cases must fail as
    // invalid arguments.
    EXPECT_FALSE(got.ok);
    if (c.refused) {
      EXPECT_EQ(got.text, refused);
      EXPECT_EQ(got.kind, shell::ErrorKind::InvalidArgs);
    } else {
      EXPECT_NE(got.text, refused);
    }
  }
}
