// The gateway's addressing: recipients to addressees, senders to calls, on bytes alone.
#include "addressing.h"

#include <algorithm>

#include "fit_rules.h"
#include "import_check.h"

namespace fit {

namespace {

// The limits come from the shared field rules at compile time, and the refusal texts below print
// these same constants, so a reason states the bound that was applied.
constexpr std::size_t kCallMost = limit_of(Field::call);
constexpr std::size_t kRouteMost = limit_of(Field::route);
constexpr std::size_t kRoutePartMost = limit_of(Field::route_part);

// Both case changes work on ASCII letters alone, whatever the locale; a digit, a sign or a byte
// above 0x7F comes back unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

std::string capitals(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), upper);
  return out;
}

bool same_letters(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many bytes from b as a holds, and
  // would run past a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter_or_digit(char c) { return is_letter(c) || is_digit(c); }

// A recipient or route as the bounce quotes it: printable ASCII, every other byte a "?".
std::string quoted(std::string_view text) {
  std::string out = "'";
  // The cut at 200 bytes and the "?" keep a reason short and on one line, whatever bytes the
  // recipient held.
  for (const char c : text.substr(0, 200)) out += c >= ' ' && c < 0x7F ? c : '?';
  if (text.size() > 200) out += "...";
  return out + "'";
}

// Why the route is not one the mail box takes as written, or empty: parts of letters and
// digits (a region part may begin with "#"), parted by single dots, each at most 6 bytes and
// all at most 31.
std::string route_fault(std::string_view route) {
  if (route.empty()) return "an empty route behind the \"%\"";
  // The whole length is judged before the parts, so a route that breaks both limits is reported
  // for its total length.
  if (route.size() > kRouteMost) {
    return "the route " + quoted(route) + " is longer than " + std::to_string(kRouteMost) +
           " bytes, the most the mail box takes";
  }
  std::size_t start = 0;
  // The bound is <= so that a dot at the end still yields one more, empty part: for "AB." start
  // becomes 3, the size, and the empty name is refused. After a last part without a dot, start is
  // size + 1 and the loop ends.
  while (start <= route.size()) {
    std::size_t dot = route.find('.', start);
    if (dot == std::string_view::npos) dot = route.size();
    const std::string_view part = route.substr(start, dot - start);
    // The "#" is set aside only for the letter check, so a lone "#" is refused as an empty name;
    // the length check below counts it.
    const std::string_view name = part.starts_with('#') ? part.substr(1) : part;
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_letter_or_digit)) {
      return "the route " + quoted(route) + " is no route of mail box calls and regions";
    }
    if (part.size() > kRoutePartMost) {
      return "the route part " + quoted(part) + " is longer than " +
             std::to_string(kRoutePartMost) + " bytes, the most the mail box takes";
    }
    start = dot + 1;
  }
  return {};
}

// The words of an Authentication-Results field, parted into its statements at ";": comments
// left out, a quoted string one word without its quotes, and "=" a word of its own.
struct Word {
  std::string text;
  bool quoted = false;
};
// For the field "mx; dkim=pass (ok) header.d=b" the result is two statements: "mx", and the six
// words "dkim", "=", "pass", "header.d", "=", "b". The list starts with one empty statement, so
// front() exists even for an empty field.
std::vector<std::vector<Word>> statements_of(std::string_view field) {
  std::vector<std::vector<Word>> statements(1);
  std::string word;
  bool in_word = false;
  const auto end_word = [&] {
    if (in_word) statements.back().push_back({word, false});
    word.clear();
    in_word = false;
  };
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c == '(') {
      end_word();
      // Comments may nest, so the depth is counted until the outermost one closes; a backslash
      // hides the byte behind it from the count. A comment that is never closed swallows the rest
      // of the field.
      int depth = 1;
      for (++i; i < field.size() && depth > 0; ++i) {
        if (field[i] == '\\') ++i;
        else if (field[i] == '(') ++depth;
        else if (field[i] == ')') --depth;
      }
      // The inner loop has stepped past the closing bracket; one step back lets the outer loop's
      // ++i land on the byte right behind it.
      --i;
    } else if (c == '"') {
      end_word();
      std::string text;
      for (++i; i < field.size() && field[i] != '"'; ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) ++i;
        text += field[i];
      }
      // The mark keeps a quoted "=" from being taken for the sign between a name and its value; an
      // empty quoted string still counts as a word.
      statements.back().push_back({text, true});
    } else if (c == ';') {
      end_word();
      statements.emplace_back();
    } else if (c == '=') {
      end_word();
      statements.back().push_back({"=", false});
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      end_word();
    } else {
      word += c;
      in_word = true;
    }
  }
  // The last word has no separator behind it to end it.
  end_word();
  return statements;
}

bool is_equals(const Word& w) { return !w.quoted && w.text == "="; }

}  // namespace

// At least one letter and one digit are required, so "AB1C" passes while "ABC" and "123" do not.
// Both cases of letters pass.
bool is_call_sign(std::string_view text) {
  return !text.empty() && text.size() <= kCallMost &&
         std::all_of(text.begin(), text.end(), is_letter_or_digit) &&
         std::any_of(text.begin(), text.end(), is_letter) &&
         std::any_of(text.begin(), text.end(), is_digit);
}

// Reads a local part such as "ab1c%xy2z.#nh" into the addressee AB1C with the route XY2Z.#NH. Only
// the way through to the end sets known; every refusal returns earlier with a reason instead.
RecipientReading read_recipient(std::string_view recipient, const Addressing& rules) {
  RecipientReading reading;
  const std::size_t at = recipient.rfind('@');
  if (at == std::string_view::npos) {
    reading.reason = "the recipient " + quoted(recipient) + " has no domain";
    return reading;
  }
  // Only the recipient's side is lowered, so rules.domains must hold lower-case names without a
  // final dot to match. The bulletin names are likewise compared with a name in capitals.
  std::string domain = lowered(recipient.substr(at + 1));
  if (domain.ends_with('.')) domain.pop_back();
  if (std::find(rules.domains.begin(), rules.domains.end(), domain) == rules.domains.end()) {
    reading.reason = "the recipient " + quoted(recipient) + " is in no mail domain of this gateway";
    return reading;
  }
  const std::string_view local = recipient.substr(0, at);
  const std::size_t percent = local.find('%');
  const std::string name = capitals(local.substr(0, percent));
  if (percent != std::string_view::npos) {
    const std::string route = capitals(local.substr(percent + 1));
    // The split was made at the first "%", so any further one is still in the route; testing it
    // here gives a clearer reason than route_fault would.
    if (route.find('%') != std::string::npos) {
      reading.reason = "the recipient " + quoted(recipient) + " names more than one route";
      return reading;
    }
    if (std::string fault = route_fault(route); !fault.empty()) {
      reading.reason = std::move(fault);
      return reading;
    }
    reading.addressee.route = route;
  }
  // The bulletin groups are looked up before the call test, so a group's name need not look like a
  // call, and a listed name that does is still a bulletin.
  if (std::find(rules.bulletins.begin(), rules.bulletins.end(), name) != rules.bulletins.end()) {
    reading.addressee.bulletin = true;
  } else if (!is_call_sign(name)) {
    if (name.size() > kCallMost && std::all_of(name.begin(), name.end(), is_letter_or_digit)) {
      reading.reason = "the addressee " + quoted(name) + " is longer than " +
                       std::to_string(kCallMost) + " bytes, the most the mail box takes";
    } else {
      reading.reason = "the addressee " + quoted(name) + " is no call and no bulletin group here";
    }
    // The route may already have been filled in, so the addressee is emptied before the refusal is
    // returned.
    reading.addressee = {};
    return reading;
  }
  reading.addressee.to = name;
  reading.known = true;
  return reading;
}

// True when the field was written under authserv_id and one of its statements passes DKIM or SPF
// for the address's domain. DKIM counts by domain alone; SPF may name either the domain or the
// whole address.
bool authenticates(std::string_view field, std::string_view authserv_id,
                   std::string_view address) {
  const std::size_t at = address.rfind('@');
  if (authserv_id.empty() || at == std::string_view::npos || at + 1 == address.size()) {
    return false;
  }
  const std::string_view domain = address.substr(at + 1);
  const std::vector<std::vector<Word>> statements = statements_of(field);
  if (statements.front().empty() || !same_letters(statements.front().front().text, authserv_id)) {
    return false;
  }
  // Statement 0 holds the authserv-id, so the results start at 1.
  for (std::size_t s = 1; s < statements.size(); ++s) {
    const std::vector<Word>& words = statements[s];
    // method [ "/" version ] "=" result, then property "=" value pairs.
    if (words.size() < 3 || !is_equals(words[1])) continue;
    std::string_view method = words[0].text;
    // A version is cut off, "dkim/1" becoming "dkim"; without a "/" find gives npos and the whole
    // word stays.
    method = method.substr(0, method.find('/'));
    if (!same_letters(words[2].text, "pass")) continue;
    const bool dkim = same_letters(method, "dkim");
    const bool spf = same_letters(method, "spf");
    // Words 0 to 2 are the method, "=" and the result. The scan moves on by one word, not three,
    // so a stray word does not put the later pairs out of step.
    for (std::size_t i = 3; i + 2 < words.size(); ++i) {
      if (!is_equals(words[i + 1])) continue;
      const std::string_view property = words[i].text;
      const std::string_view value = words[i + 2].text;
      if (dkim && same_letters(property, "header.d") && same_letters(value, domain)) return true;
      // The "@" right before the domain is demanded so that a longer domain with the same ending
      // does not match. The size test comes first, as the index would otherwise wrap below zero.
      if (dkim && same_letters(property, "header.i") && value.size() > domain.size() &&
          value[value.size() - domain.size() - 1] == '@' &&
          same_letters(value.substr(value.size() - domain.size()), domain)) {
        return true;
      }
      if (spf && same_letters(property, "smtp.mailfrom") &&
          (same_letters(value, address) || same_letters(value, domain))) {
        return true;
      }
    }
  }
  return false;
}

// Gives the listed call, or an empty string when the sender earns none. The envelope and From
// addresses must agree apart from case, which also lets the authentication check look at the
// envelope address alone.
std::string sender_call(std::string_view envelope_sender, std::string_view from_address,
                        const std::vector<std::string>& authentication_results,
                        const Addressing& rules) {
  if (envelope_sender.empty() || !same_letters(envelope_sender, from_address)) return {};
  // The keys are found in lower case, the form read_senders stores them in.
  const auto listed = rules.senders.find(lowered(envelope_sender));
  if (listed == rules.senders.end()) return {};
  // With no authserv_id configured the list alone decides; with one, a single field that
  // authenticates the address is enough.
  if (rules.authserv_id.empty()) return listed->second;
  for (const std::string& field : authentication_results) {
    if (authenticates(field, rules.authserv_id, envelope_sender)) return listed->second;
  }
  return {};
}

// The mail is taken or refused as a whole: one unknown recipient, or one bulletin from an unlisted
// sender, clears the addressees gathered so far and sets the status and reason.
MailAddressing address_mail(const std::vector<std::string>& recipients,
                            std::string_view envelope_sender, std::string_view from_address,
                            const std::vector<std::string>& authentication_results,
                            const Addressing& rules) {
  MailAddressing mail;
  if (recipients.empty()) {
    mail.status = kUnknownRecipientStatus;
    mail.reason = "no recipient";
    return mail;
  }
  bool bulletin = false;
  for (const std::string& recipient : recipients) {
    RecipientReading reading = read_recipient(recipient, rules);
    if (!reading.known) {
      mail.status = kUnknownRecipientStatus;
      mail.reason = std::move(reading.reason);
      mail.addressees.clear();
      return mail;
    }
    // This is read before the addressee is moved into the list below.
    bulletin = bulletin || reading.addressee.bulletin;
    // Two recipients that name one addressee are one message.
    const bool again = std::any_of(mail.addressees.begin(), mail.addressees.end(),
                                   [&](const Addressee& a) {
                                     // Names and routes are already in capitals here, so
                                     // recipients that differ only in case fall together. One call
                                     // with two different routes stays two messages.
                                     return a.to == reading.addressee.to &&
                                            a.route == reading.addressee.route;
                                   });
    if (!again) mail.addressees.push_back(std::move(reading.addressee));
  }
  mail.from_call = sender_call(envelope_sender, from_address, authentication_results, rules);
  if (bulletin && mail.from_call.empty()) {
    mail.status = kNotAllowedStatus;
    mail.reason = "only a listed sender may send a bulletin, and " +
                  quoted(envelope_sender.empty() ? "<>" : envelope_sender) + " is none";
    mail.addressees.clear();
    return mail;
  }
  // Private mail from a sender without a call still goes out, under the gateway's own call. This
  // must follow the bulletin test, which relies on the empty call.
  if (mail.from_call.empty()) mail.from_call = rules.gateway_call;
  return mail;
}

// A bulletin to ALL with route EU from AB1C and bid B1 gives "SB ALL@EU <AB1C $B1". No line end is
// added.
std::string addressed_send_line(const Addressee& to, std::string_view from_call,
                                std::string_view bid) {
  std::string line = to.bulletin ? "SB " : "SP ";
  line += to.to;
  if (!to.route.empty()) {
    line += '@';
    line += to.route;
  }
  line += " <";
  line += from_call;
  line += " $";
  line += bid;
  return line;
}

std::vector<std::string> list_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has no promised content, so it is cleared before the next word is
      // gathered.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Returns an empty string when the whole text was read, else the reason for the first bad line.
// Entries from the lines before it are then already in senders.
std::string read_senders(std::string_view text, std::map<std::string, std::string>& senders) {
  long long number = 0;
  while (!text.empty()) {
    // Blank and comment lines are counted too, so the number matches what an editor shows.
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::vector<std::string> words = list_words(line);
    // A "#" makes a comment only at the start of the first word; a remark behind a pair adds words
    // and the line is refused.
    if (words.empty() || words.front().starts_with('#')) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (words.size() != 2) return where + "not ADDRESS CALL";
    const std::size_t at = words[0].rfind('@');
    if (at == 0 || at == std::string::npos || at + 1 == words[0].size()) {
      return where + quoted(words[0]) + " is no mail address";
    }
    const std::string call = call_of(words[1]);
    if (call.empty()) {
      return where + quoted(words[1]) +
             " is no call: 1 to 6 letters and digits, as the mail box takes a sender";
    }
    // The lowered address is the key, so the same address in another case counts as listed twice;
    // emplace leaves the first entry as it was.
    if (!senders.emplace(lowered(words[0]), call).second) {
      return where + quoted(words[0]) + " is listed twice";
    }
  }
  return {};
}

}  // namespace fit
