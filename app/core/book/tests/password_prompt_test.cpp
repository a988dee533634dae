/*
 * Drives the password prompt loop through scripted callbacks, then checks the prompt's size,
 * position and displayed name with plain calls. Script supplies the callbacks and holds the state
 * they share: a path is opened first, a locked one leads to a prompt, and the typed password goes
 * to open_with_password. Tests queue answers and hand-offs before they run the loop, and
 * afterwards read back what was shown or opened. Because run_prompt takes from these queues, their
 * order must match the order of the prompts.
 */
#include "app/core/book/password_prompt.h"

#include <gtest/gtest.h>

#include <deque>

namespace velk::app {
namespace password_prompt_test {

// A fake book layer: `locked` paths need "secret"; each prompt answers the
// next scripted answer, and may receive a hand-off while it shows.
struct Script {
  std::vector<std::string> locked = {"/c/locked.zip", "/c/other.zip"};
  // run_prompt takes the front entry without checking that there is one, so a test must queue an
  // answer for each prompt that no hand-off closes.
  std::deque<Result<PromptAnswer, std::string>> answers;
  // One entry is used up per prompt, so "" also works as a spacer that puts a later hand-off at
  // the right prompt. Once the queue is empty, prompts go straight to the answers.
  std::deque<std::string> handoff_during_prompt;  // "" for none
  std::optional<std::string> pending;
  std::vector<PromptShow> shown;
  std::vector<std::string> opened_with;
  int waited = 0;

  static OpenedBook book_of(std::string_view path) {
    OpenedBook b;
    b.pages.push_back(FilePage{std::string(path) + "/1.jpg"});
    return b;
  }
  bool is_locked(std::string_view p) const { return std::find(locked.begin(), locked.end(), p) != locked.end(); }

  // The callbacks capture this, so the Script must stay alive and in place while the seams are in
  // use.
  PasswordPromptSeams seams() {
    PasswordPromptSeams s;
    s.open = [this](std::string_view path) -> Result<OpenedBook, BookOpenError> {
      // The flag decides what follows: with true the loop asks for a password, with false it ends
      // as failed without a prompt.
      if (path == "/c/broken.zip") return Err(BookOpenError{"broken", false});
      if (is_locked(path)) return Err(BookOpenError{"needs a password", true});
      return book_of(path);
    };
    s.open_with_password = [this](std::string_view path, const archive::Secret& password) {
      opened_with.emplace_back(path);
      PasswordOutcome o;
      if (std::string_view(password.view()) == "secret") {
        o.kind = PasswordOutcome::Kind::Opened;
        o.book = book_of(path);
      } else if (std::string_view(password.view()) == "io") {
        o.kind = PasswordOutcome::Kind::Failed;
        o.message = "read error";
      } else {
        o.kind = PasswordOutcome::Kind::Rejected;
      }
      return o;
    };
    s.run_prompt = [this](const PromptShow& show) -> Result<PromptAnswer, std::string> {
      shown.push_back(show);
      if (!handoff_during_prompt.empty()) {
        // The string is moved out first because pop_front destroys the element that holds it.
        std::string h = std::move(handoff_during_prompt.front());
        handoff_during_prompt.pop_front();
        if (!h.empty()) {
          pending = std::move(h);
          // This empty answer looks the same as a cancelled prompt, so the path left in pending is
          // what tells the two apart.
          return PromptAnswer{};  // the hand-off closed the prompt
        }
      }
      Result<PromptAnswer, std::string> a = std::move(answers.front());
      answers.pop_front();
      return a;
    };
    // The exchange clears pending while returning it, so a hand-off is delivered once and cannot
    // turn a later cancel into another open.
    s.take_handoff_path = [this] { return std::exchange(pending, std::nullopt); };
    s.wait_delegate_handoff = [this] { ++waited; };
    return s;
  }
};

PromptAnswer typed(const char* text) { return archive::Secret(std::string_view(text)); }

TEST(PasswordPromptLoop, WrongThenRightPassword) {
  Script s;
  s.answers.push_back(typed("nope"));
  s.answers.push_back(typed("secret"));
  const PromptLoopResult r = run_password_prompt_loop("/c/locked.zip", s.seams());
  ASSERT_TRUE(std::holds_alternative<PromptOpened>(r));
  EXPECT_EQ(std::get<PromptOpened>(r).path, "/c/locked.zip");
  ASSERT_EQ(s.shown.size(), 2u);
  EXPECT_EQ(s.shown[0].name, "locked.zip");
  EXPECT_FALSE(s.shown[0].retry);
  EXPECT_TRUE(s.shown[1].retry);
  EXPECT_EQ(s.waited, 0);
}

TEST(PasswordPromptLoop, AHandoffReplacesTheArchiveAndClearsTheRetryMark) {
  Script s;
  s.answers.push_back(typed("nope"));
  // Two answers serve three prompts: the first takes "nope", the second is closed by the hand-off
  // and takes none, and the third, now for other.zip, takes "secret".
  s.handoff_during_prompt = {"", "/c/other.zip", ""};
  s.answers.push_back(typed("secret"));
  PromptLoopResult r = run_password_prompt_loop("/c/locked.zip", s.seams());
  ASSERT_TRUE(std::holds_alternative<PromptOpened>(r));
  EXPECT_EQ(std::get<PromptOpened>(r).path, "/c/other.zip");
  ASSERT_EQ(s.shown.size(), 3u);
  EXPECT_TRUE(s.shown[1].retry);
  EXPECT_EQ(s.shown[2].name, "other.zip");
  EXPECT_FALSE(s.shown[2].retry);

  // A handed-over file that needs no password opens without asking again.
  Script plain;
  plain.handoff_during_prompt = {"/c/open.cbz"};
  r = run_password_prompt_loop("/c/locked.zip", plain.seams());
  ASSERT_TRUE(std::holds_alternative<PromptOpened>(r));
  EXPECT_EQ(std::get<PromptOpened>(r).path, "/c/open.cbz");
  EXPECT_EQ(plain.shown.size(), 1u);
}

TEST(PasswordPromptLoop, EndsCancelledFailedOrOpened) {
  Script cancel;
  // An empty answer with nothing pending is a real cancel, and here the loop calls
  // wait_delegate_handoff once.
  cancel.answers.push_back(PromptAnswer{});
  EXPECT_TRUE(std::holds_alternative<PromptCancelled>(run_password_prompt_loop("/c/locked.zip", cancel.seams())));
  EXPECT_EQ(cancel.waited, 1);

  // No prompt window: the system's text ends start-up, never a silent exit.
  Script unmade;
  unmade.answers.push_back(Err(std::string("Not enough memory resources are available.")));
  PromptLoopResult r = run_password_prompt_loop("/c/locked.zip", unmade.seams());
  ASSERT_TRUE(std::holds_alternative<PromptFailed>(r));
  EXPECT_EQ(std::get<PromptFailed>(r).text, "Not enough memory resources are available.");
  EXPECT_EQ(unmade.waited, 0);

  Script io;
  io.answers.push_back(typed("io"));
  r = run_password_prompt_loop("/c/locked.zip", io.seams());
  ASSERT_TRUE(std::holds_alternative<PromptFailed>(r));
  EXPECT_EQ(std::get<PromptFailed>(r).text, "read error");

  Script broken;
  r = run_password_prompt_loop("/c/broken.zip", broken.seams());
  ASSERT_TRUE(std::holds_alternative<PromptFailed>(r));
  EXPECT_TRUE(broken.shown.empty());

  Script unlocked;
  EXPECT_TRUE(std::holds_alternative<PromptOpened>(run_password_prompt_loop("/c/free.cbz", unlocked.seams())));
  EXPECT_TRUE(unlocked.shown.empty());
}

TEST(PasswordPromptPlacement, SizeFollowsSystemDpiAndUiScale) {
  // The dpi is the system value times the scale in percent, and the pixels are the width times
  // that dpi over 96. For 144 and 150 this gives 216, and 420 * 216 / 96 = 945.
  EXPECT_EQ(prompt_pixels(kPromptWidthDip, password_prompt_dpi(96, 150)), 630);
  EXPECT_EQ(prompt_pixels(kPromptWidthDip, password_prompt_dpi(144, 150)), 945);
  EXPECT_EQ(prompt_pixels(kPromptWidthDip, password_prompt_dpi(96, 100)), 420);
  EXPECT_EQ(password_prompt_dpi(96, 50), 96u);  // never below 96
  EXPECT_EQ(password_prompt_dpi(120, 125), 150u);
}

TEST(PasswordPromptPlacement, CentredThenClampedIntoTheWorkArea) {
  struct Case {
    const char* what;
    std::optional<WorkRect> work;
    int32_t w, h;
    PromptRect want;
  };
  // Centring on 1280 x 800 puts a 420 x 200 prompt at (430, 300). Its bottom at 500 would pass a
  // work area that ends at 450, so y moves up to 250. The odd height 201 is halved to 100, which
  // keeps y at 300.
  const Case cases[] = {
      {"centred, no work area", std::nullopt, 420, 201, {1280 / 2 - 210, 800 / 2 - 100, 420, 201}},
      {"centred inside the work area", WorkRect{0, 0, 1280, 760}, 420, 200, {430, 300, 420, 200}},
      {"pushed above a tall taskbar", WorkRect{0, 0, 1280, 450}, 420, 200, {430, 250, 420, 200}},
      {"larger than the work area: its top-left corner", WorkRect{40, 30, 600, 400}, 630, 500,
       {40, 30, 630, 500}},
  };
  for (const Case& c : cases) EXPECT_EQ(place_password_prompt(1280, 800, c.work, c.w, c.h), c.want) << c.what;
}

TEST(PasswordPromptName, LastComponentShortened) {
  EXPECT_EQ(prompt_shown_name("/c/books/locked.zip"), "locked.zip");
  EXPECT_EQ(prompt_shown_name("C:\\x\\y.cbz"), "y.cbz");
  EXPECT_EQ(prompt_shown_name(""), "");
  const std::string long_name(80, 'a');
  // The full name has 84 bytes and would fit the bound of 144 as it is, so the inequality after
  // this line is what shows the shortening.
  EXPECT_LE(prompt_shown_name("/c/" + long_name + ".zip").size(), 48u * 3);
  EXPECT_NE(prompt_shown_name("/c/" + long_name + ".zip"), long_name + ".zip");
}

}  // namespace password_prompt_test
}  // namespace velk::app
