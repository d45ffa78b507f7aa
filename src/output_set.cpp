#include "output_set.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "input_file.h"
#include "signals.h"

namespace {

// The line that says why an output failed: the system's own text for an
// errno value (the C locale's), or that the name reaches no writable file.
failure with_reason(failure f, int why)
{
    if (why == not_a_writable_file) return because(std::move(f), message::output_not_writable);
    return because(std::move(f), message::output_system_error, {std::strerror(why != 0 ? why : EIO)});
}

failure refused(const std::string& name, int why)
{
    return with_reason(fail(message::open_output_failed, {name}), why);
}

// An output refused for what its name reaches: an input, another output.
failure refused(const std::string& name, message what)
{
    return because(fail(message::open_output_failed, {name}), what);
}

failure write_failed(const std::string& name, int why)
{
    return with_reason(fail(message::write_output_failed, {name}), why);
}

// The text a regular file holds, or nothing when it cannot be read whole or
// is too large to be a header.
std::optional<std::string> file_text(const std::string& name)
{
    input_file in;
    if (!in.open(name)) return std::nullopt;
    const std::int64_t size = in.size();
    // The limit is 2^24 bytes, itself allowed; a negative size has to go before the cast makes it
    // huge.
    if (size < 0 || size > (std::int64_t{1} << 24)) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    if (in.read_at(0, reinterpret_cast<std::uint8_t*>(text.data()), text.size()) != text.size()) return std::nullopt;
    return text;
}

// Whether the file at `target` holds what `writer` gives already.
bool holds_text(const output_target& target, const text_writer& writer)
{
    if (target.kind != target_kind::file) return false;
    std::string text;
    const outcome made = writer([&text](std::string_view piece) {
        text += piece;
        return outcome();
    });
    // An unreadable file gives an empty optional, which equals no string, so it counts as
    // different and is replaced.
    return !made && file_text(target.path.string()) == text;
}

} // namespace

void output_set::add(const std::string& name, text_writer writer, bool keep_same_text)
{
    outputs_.push_back({name, std::move(writer), keep_same_text, false, {}, nullptr});
}

void output_set::add_standard_output(const std::string& name, text_writer writer)
{
    outputs_.push_back({name, std::move(writer), false, true, {}, nullptr});
}

outcome output_set::resolve(const std::vector<std::string>& inputs, const std::string& palette)
{
    // Each file read, with what an output there is: an output that reaches
    // one is that file.
    std::vector<std::pair<file_id, message>> sources;
    const auto add = [&sources](const std::string& name, message what) {
        if (std::optional<file_id> id = file_identity(name)) sources.emplace_back(*id, what);
    };
    for (const std::string& name : inputs) add(name, message::output_is_input);
    if (!palette.empty()) add(palette, message::output_is_palette);
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        output& out = outputs_[i];
        int why = 0;
        const std::optional<output_target> target =
            out.standard_output ? standard_output_target() : find_target(out.name, why);
        if (!target) return refused(out.name, why);
        for (const auto& [source, what] : sources) {
            if (target->existing == source) return refused(out.name, what);
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (same_target(*target, outputs_[j].target)) return refused(out.name, message::output_is_another_output);
        }
        out.target = *target;
    }
    return std::nullopt;
}

outcome output_set::open()
{
    for (output& out : outputs_) {
        if (out.keep_same_text && holds_text(out.target, out.writer)) continue;
        out.file = std::make_unique<output_file>();
        if (!out.file->open(out.target)) return refused(out.name, out.file->error());
    }
    return std::nullopt;
}

outcome output_set::write_one(output& out)
{
    output_file& file = *out.file;
    const text_sink to_file = [&](std::string_view text) -> outcome {
        if (!file.write(text.data(), text.size())) return write_failed(out.name, file.error());
        return std::nullopt;
    };
    if (outcome failed = out.writer(to_file)) return failed;
    if (!file.close()) return write_failed(out.name, file.error());
    return std::nullopt;
}

outcome output_set::write_files()
{
    for (output& out : outputs_) {
        if (!out.file || out.file->direct()) continue;
        if (outcome failed = write_one(out)) return failed;
    }
    return std::nullopt;
}

outcome output_set::commit()
{
    // The streams first, standard output last, after the console's last line:
    // a stream that fails or breaks leaves every file as it was.
    for (const bool to_standard_output : {false, true}) {
        for (output& out : outputs_) {
            if (!out.file || !out.file->direct()) continue;
            if ((out.target.kind == target_kind::standard_output) != to_standard_output) continue;
            if (outcome failed = write_one(out)) return failed;
        }
    }
    const signals_held held;
    for (output& out : outputs_) {
        if (!out.file || out.file->direct()) continue;
        if (!out.file->rename_into_place()) return write_failed(out.name, out.file->error());
    }
    return std::nullopt;
}
