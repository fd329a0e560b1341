// Writing an image from the main window: the confirmation that names the drive, the refusal of
// an image that does not fit, the real write onto a loop device of the test with its progress,
// read-back and result, the reasons shown for a failed write, the record of every step in the
// result window, and the progress window itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>

#include "support/shell_command.hpp"
#include "core/texts.hpp"
#include "flash/flash_progress_window.hpp"
#include "support/environment.hpp"
#include "support/flash_gui.hpp"
#include "support/flash_images.hpp"
#include "support/gui.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"
#include "support/scratch_mount.hpp"
#include "support/slow_device.hpp"
#include "support/stand_ins.hpp"
#include "support/toolkit_leaks.hpp"
#include "ui/result_window.hpp"
#include "support/language.hpp"

namespace kelvari::test {
namespace {

using namespace std::chrono_literals;

void wait_for(std::chrono::milliseconds time) {
  const auto later = std::chrono::steady_clock::now() + time;
  run_until([&] { return std::chrono::steady_clock::now() > later; });
}

std::vector<FlashProgressWindow*> progress_windows() {
  std::vector<FlashProgressWindow*> found;
  for (auto* w : Gtk::Window::list_toplevels())
    if (auto* p = dynamic_cast<FlashProgressWindow*>(w)) found.push_back(p);
  return found;
}

class FlashWrite : public GuiTest {
 protected:
  void SetUp() override {
    if (!running_as_root() || !in_private_mount_namespace())
      GTEST_SKIP() << "needs root and a private mount namespace (run it in tools/dev)";
    GuiTest::SetUp();
    if (!IsSkipped()) show_usb_page(window());
  }

  // An image of random bytes under a hostile name.
  std::string make_image(std::size_t size = 6 << 20) {
    image_dir = make_scratch_dir("images");
    const std::string path = image_dir + "/" + hostile_image_name();
    image_data = random_bytes(size, 5);
    write_file(path, image_data);
    return path;
  }

  // Presses the write button and waits for the one alert it opens.
  Alert press_write() {
    click(window().usb().flash_button());
    if (!run_until([] { return alerts().size() == 1; }))
      throw std::runtime_error("expected one alert, found " + std::to_string(alerts().size()));
    return alerts().front();
  }

  // Presses the write button and gives the confirming answer.
  void write_confirmed() {
    const Alert confirmation = press_write();
    answer_alert(confirmation, in_language("Löschen und schreiben", "Erase and Write"));
    // A short write may have ended, with its result shown, by the time the confirmation is gone.
    const auto confirmation_open = [&] {
      for (const auto& alert : alerts())
        if (alert.heading == confirmation.heading) return true;
      return false;
    };
    if (!run_until([&] { return !confirmation_open(); })) throw std::runtime_error("the confirmation stayed open");
  }

  bool wait_for_result() { return run_until([] { return !alerts().empty(); }, 120000); }

  // Adds a marker row to the drive list; it is gone once the list was rebuilt.
  // A row of the test's own in the drive list; a rebuild destroys it. Its destruction is
  // watched, not its address: a new row may be made where it was.
  Gtk::Widget* mark_drive_list() {
    auto marker = Gtk::make_managed<Gtk::ListBoxRow>();
    marker_gone = false;
    marker->signal_destroy().connect([this] { marker_gone = true; });
    window().disks().drive_list().append(*marker);
    return marker;
  }
  bool drive_list_holds(Gtk::Widget*) { return !marker_gone; }
  bool marker_gone = false;

  std::string image_dir;
  std::string image_data;
};

// The real thing: an ISO made by xorriso under a hostile name, chosen in the file dialog, the
// write confirmed, then unmount, wipefs, the copy and its read-back.
TEST_F(FlashWrite, WritesTheChosenImageByteForByteAndRebuildsBothLists) {
  KELVARI_REQUIRE_TOOL("xorriso");
  LoopDevice loop(32);
  const std::string tree = make_scratch_dir("tree");
  write_file(tree + "/payload.bin", random_bytes(5 << 20, 9));
  image_dir = make_scratch_dir("images");
  const std::string image = image_dir + "/" + hostile_image_name();
  ASSERT_EQ(sh(Command("xorriso").arg("-as").arg("mkisofs").arg("-V").arg("KELVARI_TEST").arg("-o").arg(image)
                   .arg(tree).discard_output().str()),
            0);
  const std::string iso = read_file(image);
  ASSERT_GT(iso.size(), 5u << 20);

  choose_image(window(), image);
  EXPECT_EQ(window().usb().image_label().get_text(), image);
  choose_own_target(window(), loop);
  ASSERT_TRUE(window().usb().flash_button().is_sensitive());
  Gtk::Widget* marker = mark_drive_list();

  write_confirmed();
  ASSERT_TRUE(wait_for_result()) << "the write did not end";

  auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].heading, "Erfolgreich!");
  EXPECT_EQ(shown[0].detail, "Das Abbild wurde geschrieben.");
  wait_for_targets(window());
  EXPECT_TRUE(loop.read_start(iso.size()) == iso) << "the device does not hold the image";
  EXPECT_FALSE(file_exists(image_dir + "/marker")) << "a part of the image path ran as a command";

  EXPECT_EQ(window().usb().progress_window(), nullptr);
  EXPECT_TRUE(progress_windows().empty());
  EXPECT_FALSE(window().usb().spinner().get_spinning());
  EXPECT_FALSE(drive_list_holds(marker)) << "the drive list was not rebuilt";
  for (const auto& entry : target_entries(window().usb()))
    EXPECT_NE(entry.first, loop.path()) << "the target list was not rebuilt";
  EXPECT_EQ(window().usb().chosen_target(), "");
  EXPECT_FALSE(window().usb().flash_button().is_sensitive());
  EXPECT_EQ(window().usb().flash_button().get_label(), "ISO auf Stick schreiben");
  EXPECT_EQ(window().usb().image_path(), image) << "the image stays chosen";

  // Gone for good: nothing brings the progress window back.
  wait_for(400ms);
  EXPECT_TRUE(progress_windows().empty());

  choose_own_target(window(), loop);
  EXPECT_TRUE(window().usb().flash_button().is_sensitive()) << "choosing a drive again allows the next write";
}

// The confirmation names the drive with its size and what is lost; its default and cancel
// answer is Cancel, and every way of declining leaves the drive as it was.
struct Declining {
  const char* name;
  std::function<void(const Alert&)> answer;
};
void PrintTo(const Declining& d, std::ostream* out) { *out << d.name; }

class DecliningTheWrite : public FlashWrite, public testing::WithParamInterface<Declining> {};

TEST_P(DecliningTheWrite, WritesNothing) {
  LoopDevice loop(16, "ext4", "KEEP");
  const std::string before = loop.read_start(2 << 20);
  take_image(window(), make_image());
  choose_own_target(window(), loop);
  StandIns tools;
  tools.pass_through("umount");
  tools.pass_through("wipefs");

  const Alert confirmation = press_write();
  EXPECT_EQ(confirmation.heading, "Laufwerk löschen?");
  EXPECT_EQ(confirmation.detail, "Das Abbild wird auf " + loop.path() +
                                     " (16.0 MiB (16777216 Bytes)) geschrieben. Alles, was auf diesem Laufwerk "
                                     "gespeichert ist, wird gelöscht.");
  EXPECT_EQ(find_buttons(*confirmation.window, "Abbrechen").size(), 1u);
  EXPECT_EQ(find_buttons(*confirmation.window, "Löschen und schreiben").size(), 1u);
  EXPECT_EQ(progress_windows().size(), 0u) << "the write began before the answer";

  GetParam().answer(confirmation);
  ASSERT_TRUE(run_until([] { return alerts().empty(); })) << "the confirmation is still open";
  wait_for(300ms);
  EXPECT_TRUE(alerts().empty());
  EXPECT_TRUE(progress_windows().empty());
  EXPECT_TRUE(tools.calls().empty());
  EXPECT_TRUE(loop.read_start(2 << 20) == before);
  EXPECT_TRUE(window().usb().flash_button().is_sensitive());
  EXPECT_FALSE(window().usb().spinner().get_spinning());
}

INSTANTIATE_TEST_SUITE_P(
    Confirmation, DecliningTheWrite,
    testing::Values(Declining{"CancelButton", [](const Alert& a) { answer_alert(a, "Abbrechen"); }},
                    Declining{"Enter", [](const Alert& a) { press_enter(*a.window); }},
                    Declining{"Escape", [](const Alert& a) { press_escape(*a.window); }},
                    Declining{"Closing", [](const Alert& a) { close_window(*a.window); }}),
    [](const auto& info) { return std::string(info.param.name); });

// An image one byte larger than the drive is refused with both sizes before the confirmation;
// one of exactly the drive's size is offered for writing.
TEST_F(FlashWrite, AnImageLargerThanTheDriveIsRefusedBeforeAnythingRuns) {
  choose_language(window(), "en");
  LoopDevice loop(16, "ext4", "KEEP");
  const std::string before = loop.read_start(2 << 20);
  StandIns tools;
  tools.pass_through("umount");
  tools.pass_through("wipefs");
  take_image(window(), make_image((16 << 20) + 1));
  choose_own_target(window(), loop);

  const Alert refusal = press_write();
  EXPECT_EQ(refusal.heading, "The image does not fit on the drive");
  EXPECT_EQ(refusal.detail, "The image (16.0 MiB (16777217 bytes)) is larger than " + loop.path() +
                                " (16.0 MiB (16777216 bytes)). Nothing was written.");
  close_window(*refusal.window);
  ASSERT_TRUE(run_until([] { return alerts().empty(); }));
  wait_for(300ms);
  EXPECT_TRUE(alerts().empty()) << "a confirmation followed the refusal";
  EXPECT_TRUE(progress_windows().empty());
  EXPECT_TRUE(tools.calls().empty());
  EXPECT_TRUE(loop.read_start(2 << 20) == before);

  take_image(window(), make_image(16 << 20));
  choose_own_target(window(), loop);
  const Alert confirmation = press_write();
  EXPECT_EQ(confirmation.heading, "Erase the drive?");
  answer_alert(confirmation, "Cancel");
}

// A checksum file beside the image, signed with minisign: a signature by an installed key that
// does not match is refused with the words of the job's own refusal, as the one alert, before
// the drive is named for erasing, and nothing runs; a good one, or one by a key that is not
// installed, is asked about and written as before.
struct SignatureCase {
  const char* name;
  bool installed;  // the signing key is under /etc/signify
  bool matches;    // the signature is of the checksum file as it is
  bool refused;
};
void PrintTo(const SignatureCase& c, std::ostream* out) { *out << c.name; }

class SignedWrite : public FlashWrite, public testing::WithParamInterface<std::tuple<SignatureCase, bool>> {};

TEST_P(SignedWrite, ABadSignatureIsRefusedBeforeTheConfirmation) {
  const auto& [c, english] = GetParam();
  if (english) choose_language(window(), "en");
  // An /etc of the test's own: the program reads its keys from /etc/signify, as Void installs them.
  PrivateFstab etc;
  std::filesystem::create_directory("/etc/signify");
  const MinisignKey key = make_minisign_key();
  if (c.installed) write_file("/etc/signify/void-release-test.pub", minisign_public_key_text(key));
  image_dir = make_scratch_dir("images");
  const std::string image = image_dir + "/void-live-x86_64.iso";
  image_data = random_bytes(4 << 20, 9);
  write_file(image, image_data);
  const std::string sums = sha256_hex(image_data) + "  void-live-x86_64.iso\n";
  write_file(image_dir + "/sha256sum.txt", sums);
  write_file(image_dir + "/sha256sum.sig", minisign_signature(key, c.matches ? sums : sums + "\n"));
  LoopDevice loop(16, "ext4", "KEEP");
  const std::string before = loop.read_start(2 << 20);
  StandIns tools;
  tools.pass_through("umount");
  tools.pass_through("wipefs");
  take_image(window(), image);
  choose_own_target(window(), loop);

  const Alert first = press_write();
  if (!c.refused) {
    EXPECT_EQ(first.heading, in_language("Laufwerk löschen?", "Erase the drive?"));
    answer_alert(first, in_language("Löschen und schreiben", "Erase and Write"));
    ASSERT_TRUE(wait_for_result());
    const auto shown = alerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].heading, in_language("Erfolgreich!", "Success!")) << shown[0].detail;
    // The good signature was checked with the test's key; the other one could not be.
    EXPECT_EQ(shown[0].detail.find("void-release-test") != std::string::npos, c.installed) << shown[0].detail;
    EXPECT_TRUE(loop.read_start(image_data.size()) == image_data);
    return;
  }
  EXPECT_EQ(first.heading, in_language("Schreiben fehlgeschlagen", "Writing failed"));
  EXPECT_EQ(first.detail, in_language("Die Signatur von sha256sum.txt ist ungültig (Schlüssel void-release-test): Die "
                             "Prüfsummen sind nicht die veröffentlichten. Es wurde nichts gelöscht.",
                             "The signature of sha256sum.txt is not valid (key void-release-test): the checksums "
                             "are not the published ones. Nothing was erased."));
  close_window(*first.window);
  ASSERT_TRUE(run_until([] { return alerts().empty(); }));
  wait_for(300ms);
  EXPECT_TRUE(alerts().empty()) << "a confirmation followed the refusal";
  EXPECT_TRUE(progress_windows().empty());
  EXPECT_TRUE(tools.calls().empty());
  EXPECT_TRUE(loop.read_start(2 << 20) == before) << "the drive was touched";
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, SignedWrite,
    testing::Combine(testing::Values(SignatureCase{"BadSignature", true, false, true},
                                     SignatureCase{"GoodSignature", true, true, false},
                                     SignatureCase{"KeyNotInstalled", false, false, false}),
                     testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "English" : "German");
    });

// Why a write failed, in the language in force: the drive's backing store running out in the
// middle, a download cut short (refused before the confirmation, the drive untouched), a
// flipped byte inside compressed data (found while writing).
struct FailureCase {
  const char* name;
  bool confirmed;  // the failure comes after the confirmation, from the job
  std::string de, en;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailedWrite : public FlashWrite, public testing::WithParamInterface<std::tuple<FailureCase, bool>> {
 protected:
  // The image and drive of each case.
  std::string prepare(const std::string& name, std::unique_ptr<ScratchMount>& small, std::unique_ptr<LoopDevice>& loop) {
    if (name == "DriveRunsOut") {
      small = std::make_unique<ScratchMount>("tmpfs", "size=8m");
      LoopOptions options;
      options.backing_dir = small->dir();
      loop = std::make_unique<LoopDevice>(32, options);
      return make_image(24 << 20);
    }
    loop = std::make_unique<LoopDevice>(16, "ext4", "KEEP");
    image_dir = make_scratch_dir("images");
    std::string xz = read_file(write_xz(image_dir + "/void.img", image_like_bytes(8 << 20, 3)));
    if (name == "CutDownload") xz.resize(xz.size() / 2);
    else xz[xz.size() * 3 / 4] = static_cast<char>(xz[xz.size() * 3 / 4] ^ 0x55);
    write_file(image_dir + "/void.img.xz", xz);
    return image_dir + "/void.img.xz";
  }
};

TEST_P(FailedWrite, ShowsErrorWithTheReason) {
  KELVARI_REQUIRE_TOOL("xz");
  const auto& [c, english] = GetParam();
  if (english) choose_language(window(), "en");
  std::unique_ptr<ScratchMount> small;
  std::unique_ptr<LoopDevice> loop;
  const std::string image = prepare(c.name, small, loop);
  const std::string before = loop->read_start(2 << 20);
  take_image(window(), image);
  choose_own_target(window(), *loop);

  if (c.confirmed) {
    write_confirmed();
    ASSERT_TRUE(wait_for_result());
  } else {
    press_write();
  }
  auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].heading, english ? "Writing failed" : "Schreiben fehlgeschlagen");
  const std::string& expected = english ? c.en : c.de;
  EXPECT_EQ(shown[0].detail.substr(0, expected.size()), expected) << shown[0].detail;
  EXPECT_NE(shown[0].detail.find(": "), std::string::npos) << "no reason given: " << shown[0].detail;
  if (!c.confirmed) {
    EXPECT_TRUE(loop->read_start(2 << 20) == before) << "the drive was touched";
  }
  EXPECT_EQ(window().usb().progress_window(), nullptr);
  EXPECT_FALSE(window().usb().spinner().get_spinning());
  EXPECT_EQ(window().usb().flash_button().get_label(), english ? "Write ISO to USB" : "ISO auf Stick schreiben");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedWrite,
    testing::Combine(
        testing::Values(FailureCase{"DriveRunsOut", true, "Schreiben fehlgeschlagen bei Byte ", "Writing failed at byte "},
                        FailureCase{"CutDownload", false,
                                    "Das Abbild konnte nicht gelesen werden: Compressed data is corrupt",
                                    "The image could not be read: Compressed data is corrupt"},
                        FailureCase{"CorruptBlock", true, "Das Abbild konnte ab Byte ",
                                    "The image could not be read at byte "}),
        testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "English" : "German");
    });

// Every write's result comes in the result window with its record, to copy and to save: each
// program that freed the drive with its command, exit status and output, and each step without
// a program with what it did, for a write that succeeded and for one the drive refused.
class WriteRecord : public FlashWrite, public testing::WithParamInterface<bool> {};

TEST_P(WriteRecord, TheResultWindowListsEveryStepWithItsStatusAndOutput) {
  const bool fails = GetParam();
  // A drive whose backing store holds 8 MiB of its 32 refuses the rest of the image.
  std::unique_ptr<ScratchMount> small;
  LoopOptions options;
  if (fails) {
    small = std::make_unique<ScratchMount>("tmpfs", "size=8m");
    options.backing_dir = small->dir();
  }
  LoopDevice loop(32, options);
  image_dir = make_scratch_dir("images");
  const std::string image = image_dir + "/void-live.iso";
  image_data = random_bytes(20 << 20, 4);
  write_file(image, image_data);
  const std::string hash = sha256_hex(image_data);
  write_file(image_dir + "/sha256sum.txt", hash + "  void-live.iso\n");
  take_image(window(), image);
  choose_own_target(window(), loop);
  write_confirmed();
  ASSERT_TRUE(wait_for_result());
  ASSERT_EQ(alerts().size(), 1u);
  auto* result = dynamic_cast<ResultWindow*>(alerts()[0].window);
  ASSERT_NE(result, nullptr) << "the result is no result window";
  EXPECT_EQ(result->heading(), fails ? "Schreiben fehlgeschlagen" : "Erfolgreich!");

  // The programs, as they ran.
  const auto& steps = result->log().steps();
  const auto program = [&](const std::string& name) -> const Step* {
    for (const Step& step : steps)
      if (step.ran_program() && step.command.front() == name) return &step;
    return nullptr;
  };
  const Step* umount = program("umount");
  ASSERT_NE(umount, nullptr);
  EXPECT_EQ(umount->command, (Argv{"umount", "--all-targets", loop.path()}));
  ASSERT_TRUE(umount->status.has_value());
  EXPECT_TRUE(umount->ok) << "a drive that was not mounted is free";
  EXPECT_EQ(umount->output, std::vector<std::string>{"umount: " + loop.path() + ": not mounted"});
  const Step* wipefs = program("wipefs");
  ASSERT_NE(wipefs, nullptr);
  EXPECT_EQ(wipefs->command, (Argv{"wipefs", "-a", loop.path()}));
  EXPECT_EQ(wipefs->status, 0);

  // Every step in the text that Copy and Save give, with how it ended and what it did.
  const std::string report = result->report();
  std::vector<std::string> parts = {
      "Abbild öffnen: " + image + " — erledigt",
      "unkomprimiert, 20.0 MiB (20971520 Bytes) für das Laufwerk",
      "Prüfsummendatei suchen und ihre Signatur prüfen — erledigt",
      "Prüfsumme gefunden (sha256sum.txt): " + image_dir + "/sha256sum.txt",
      "Laufwerk und Partitionen aushängen — erledigt",
      "$ umount --all-targets " + loop.path(),
      "Rückgabewert " + std::to_string(*umount->status),
      "   | umount: " + loop.path() + ": not mounted",
      "Alte Signaturen löschen — erledigt",
      "$ wipefs -a " + loop.path(),
      "Rückgabewert 0",
  };
  if (fails) {
    parts.insert(parts.end(), {"Abbild auf das Laufwerk schreiben — fehlgeschlagen", "   Schreiben fehlgeschlagen bei Byte "});
    for (const char* later : {"Puffer des Laufwerks", "Prüfsumme vergleichen", "Zurücklesen"})
      EXPECT_EQ(report.find(later), std::string::npos) << later << " ran after the failed copy:\n" << report;
  } else {
    parts.insert(parts.end(), {"Abbild auf das Laufwerk schreiben — erledigt",
                               "   20.0 MiB (20971520 Bytes) geschrieben (unkomprimiert), ",
                               "Puffer des Laufwerks schreiben — erledigt", "Prüfsumme vergleichen — erledigt",
                               "erwartet " + hash + ", berechnet " + hash + " (über die Datei)",
                               "Zurücklesen und vergleichen — erledigt", "20.0 MiB (20971520 Bytes) verglichen, gleich"});
  }
  for (const std::string& part : parts) EXPECT_NE(report.find(part), std::string::npos) << part << "\nin:\n" << report;

  click(result->copy_button());
  std::optional<std::string> copied;
  result->get_clipboard()->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& done) {
    try {
      copied = result->get_clipboard()->read_text_finish(done);
    } catch (const Glib::Error&) {
      copied = "";
    }
  });
  ASSERT_TRUE(run_until([&] { return copied.has_value(); }));
  EXPECT_EQ(*copied, report);

  const std::string saved = make_scratch_dir("saved") + "/details.txt";
  check_leaks_before_file_chooser();
  click(result->save_button());
  ASSERT_TRUE(run_until([] { return file_chooser() != nullptr; })) << "no file chooser";
  choose_in_file_chooser(saved);
  ASSERT_TRUE(run_until([&] { return file_exists(saved); }));
  EXPECT_EQ(read_file(saved), report);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, WriteRecord, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "DriveRefusesTheWrite" : "Success"); });

// One sample of what the progress window showed, and of the main window beneath it.
struct Sample {
  double seconds;
  std::string step, details;
  double fraction;
  bool modal, spinning, button_sensitive;
};

// A drive as slow as a cheap stick (2 MB/s each way): the fraction of each step rises from 0 to
// 1 in many visible updates with speed and time left, the read-back has its own step, and the
// main window waits underneath. With the box cleared nothing is read back.
class WatchedWrite : public FlashWrite, public testing::WithParamInterface<bool> {};

TEST_P(WatchedWrite, ProgressRisesStepByStepAndTheResultFollows) {
  KELVARI_REQUIRE_THROTTLING();
  const bool verify = GetParam();
  LoopDevice loop(24);
  SlowDevice slow(loop, 2 << 20);
  take_image(window(), make_image(6 << 20));
  choose_own_target(window(), loop);
  EXPECT_TRUE(window().usb().verify_check().get_active()) << "verification is on until the user turns it off";
  window().usb().verify_check().set_active(verify);

  // Watched from before the answer, as a user looks at the screen, however busy the machine.
  std::vector<Sample> samples;
  const auto start = std::chrono::steady_clock::now();
  sigc::connection sampler = Glib::signal_timeout().connect(
      [&] {
        if (FlashProgressWindow* progress = window().usb().progress_window())
          samples.push_back({std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                             progress->step_label->get_text(), progress->details_label->get_text(),
                             progress->progress_bar->get_fraction(), progress->get_modal(),
                             window().usb().spinner().get_spinning(), window().usb().flash_button().is_sensitive()});
        return true;
      },
      20);
  write_confirmed();
  ASSERT_TRUE(wait_for_result());
  sampler.disconnect();
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0].heading, "Erfolgreich!") << alerts()[0].detail;
  EXPECT_TRUE(loop.read_start(image_data.size()) == image_data);
  EXPECT_EQ(window().usb().verify_check().get_active(), verify) << "the choice is kept for the next write";
  ASSERT_FALSE(samples.empty());
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(),
                          [](const Sample& s) { return s.modal && s.spinning && !s.button_sensitive; }));

  for (const std::string step : {"Schreibe…", "Prüfe…"}) {
    std::vector<double> shown;  // each change of the fraction, in order
    double first = -1, last = -1;
    bool speed_shown = false;
    for (const auto& s : samples) {
      if (s.step != step) continue;
      if (first < 0) first = s.seconds;
      last = s.seconds;
      if (shown.empty() || shown.back() != s.fraction) shown.push_back(s.fraction);
      speed_shown |= s.details.find("iB/s · noch ") != std::string::npos;
    }
    if (step == "Prüfe…" && !verify) {
      EXPECT_TRUE(shown.empty()) << "read back although the box was cleared";
      continue;
    }
    ASSERT_GE(shown.size(), 4u) << step;
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << step;
    EXPECT_LT(shown.front(), 0.3) << step;
    EXPECT_GT(shown.back(), 0.8) << step;
    // Blocks end several times a second and the window looks ten times a second; one change a
    // second is counted, a margin for a busy machine.
    EXPECT_GE(static_cast<double>(shown.size()), last - first) << step << " over " << last - first << " s";
    EXPECT_TRUE(speed_shown) << step;
  }
}

INSTANTIATE_TEST_SUITE_P(Verification, WatchedWrite, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "On" : "Off"); });

// The progress window on its own, fed the reports as the job layer hands them over.
class ProgressWindow : public GuiTest, public testing::WithParamInterface<bool> {};

TEST_P(ProgressWindow, ShowsEachStepItsFractionAndCannotBeClosed) {
  const bool english = GetParam();
  if (english) choose_language(window(), "en");
  auto progress = std::make_unique<FlashProgressWindow>(window(), "/dev/sdz");
  // Asked for; the content may need more once shown.
  int width = 0, height = 0;
  progress->get_default_size(width, height);
  EXPECT_EQ(width, 400);
  EXPECT_EQ(height, 150);
  progress->present();
  run_until_idle();

  EXPECT_EQ(progress->get_title(), english ? "Writing ISO..." : "ISO wird geschrieben...");
  EXPECT_TRUE(progress->get_modal());
  EXPECT_FALSE(progress->get_deletable());
  EXPECT_EQ(progress->get_transient_for(), &window());
  EXPECT_EQ(find_labels(*progress, english ? "Writing ISO to USB...\nTarget: /dev/sdz" : "Schreibe ISO auf USB...\nZiel: /dev/sdz").size(), 1u);
  const std::string warning = english ? "DO NOT REMOVE!" : "NICHT ENTFERNEN!";
  auto warnings = find_labels(*progress, warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0]->get_label(), "<b>" + warning + "</b>");
  EXPECT_TRUE(warnings[0]->has_css_class("error"));

  // Before the first block the drive is being freed: nothing to count yet.
  EXPECT_EQ(progress->step_label->get_text(), english ? "Writing…" : "Schreibe…");
  EXPECT_EQ(progress->progress_bar->get_fraction(), 0);
  EXPECT_EQ(progress->details_label->get_text(), "");

  struct Step {
    WriteProgress progress;
    std::string step_de, step_en, bar_de, bar_en;
    double fraction;
  };
  const std::vector<Step> steps = {
      {{WriteStep::writing, 10'000'000, 40'000'000, 0, 0, 2.0}, "Schreibe…", "Writing…", "25 %", "25%", 0.25},
      {{WriteStep::writing, 40'000'000, 40'000'000, 0, 0, 8.0}, "Schreibe…", "Writing…", "100 %", "100%", 1.0},
      {{WriteStep::flushing, 0, 0}, "Puffer werden geschrieben…", "Flushing buffers…", "", "", -1},
      {{WriteStep::verifying, 30'000'000, 40'000'000, 0, 0, 3.0}, "Prüfe…", "Verifying…", "75 %", "75%", 0.75},
      // A gzip image: no size beforehand, the compressed file read tells the fraction.
      {{WriteStep::writing, 20'000'000, 0, 2'500'000, 10'000'000, 2.0}, "Schreibe…", "Writing…", "25 %", "25%", 0.25},
  };
  for (const auto& s : steps) {
    progress->show_progress(s.progress);
    EXPECT_EQ(progress->step_label->get_text(), english ? s.step_en : s.step_de);
    EXPECT_EQ(progress->progress_bar->get_text(), english ? s.bar_en : s.bar_de);
    if (s.fraction >= 0) {
      EXPECT_DOUBLE_EQ(progress->progress_bar->get_fraction(), s.fraction);
      // The speed and the time left come from the step's own seconds.
      const std::string details = progress->details_label->get_text();
      EXPECT_NE(details.find(english ? "iB/s · 0:0" : "iB/s · noch 0:0"), std::string::npos) << details;
      if (s.progress.total > 0) {
        EXPECT_NE(details.find(english ? " of 38.1 MiB" : " von 38.1 MiB"), std::string::npos) << details;
      }
    } else {
      EXPECT_EQ(progress->details_label->get_text(), "");
    }
  }

  // The last report in the other language, made from the same facts.
  choose_language(window(), english ? "de" : "en");
  progress->relabel();
  EXPECT_EQ(progress->step_label->get_text(), english ? "Schreibe…" : "Writing…");
  EXPECT_EQ(progress->progress_bar->get_text(), english ? "25 %" : "25%");
  EXPECT_EQ(progress->get_title(), english ? "ISO wird geschrieben..." : "Writing ISO...");

  // The user cannot close it while the write runs.
  close_window(*progress);
  EXPECT_TRUE(progress->get_visible());
}

INSTANTIATE_TEST_SUITE_P(Language, ProgressWindow, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "English" : "German"); });

TEST_F(FlashWrite, ATargetThatIsNoBlockDeviceIsRefusedWithoutWritingAFile) {
  // As lsblk gives a device-mapper disk: a name that is no node under /dev.
  const std::string missing = make_scratch_dir("targets") + "/mapper-name";
  StandIns tools;
  tools.pass_through("umount");
  tools.pass_through("wipefs");
  take_image(window(), make_image());
  auto targets = window().usb().offered();
  targets.push_back({missing, missing + " - 4G crypt"});
  window().usb().show_targets(targets);
  window().usb().choose_target(missing);
  run_until_idle();
  const Alert shown = press_write();
  EXPECT_EQ(shown.heading, "Schreiben fehlgeschlagen");
  EXPECT_EQ(shown.detail, std::string("Das Laufwerk konnte nicht geöffnet werden: ") + std::strerror(ENOTBLK));
  EXPECT_TRUE(tools.calls().empty());
  EXPECT_FALSE(file_exists(missing));
  EXPECT_TRUE(progress_windows().empty());
}

TEST_F(FlashWrite, WithoutATargetTheWriteDoesNotStart) {
  StandIns tools;
  tools.add("umount");
  tools.add("wipefs");
  take_image(window(), make_image());
  ASSERT_EQ(window().usb().chosen_target(), "");
  window().usb().start_flashing();
  wait_for(300ms);
  EXPECT_EQ(window().usb().progress_window(), nullptr);
  EXPECT_FALSE(window().usb().spinner().get_spinning());
  EXPECT_TRUE(tools.calls().empty());
  EXPECT_TRUE(alerts().empty());
}

// A write that ends after its main window went away has nothing left to report to.
TEST_F(FlashWrite, WriteEndingAfterTheWindowWentAwayTouchesNothing) {
  LoopDevice loop(16);
  const std::string image = make_image();
  const std::string gate = make_scratch_dir("gate") + "/open";
  StandIns tools;
  // The job waits in its first step until the test lets it go.
  tools.script("umount", "while [ ! -e " + shell_word(gate) + " ]; do sleep 0.05; done\nPATH=$REAL_PATH exec umount \"$@\"");
  take_image(window(), image);
  choose_own_target(window(), loop);
  write_confirmed();
  ASSERT_NE(window().usb().progress_window(), nullptr);

  window_.reset();
  run_until_idle();
  write_file(gate, "");
  ASSERT_TRUE(run_until([&] { return loop.read_start(image_data.size()) == image_data; }, 60000))
      << "the write itself went on";
  wait_for(500ms);
  EXPECT_TRUE(alerts().empty());
  EXPECT_TRUE(progress_windows().empty());
}

}  // namespace
}  // namespace kelvari::test
