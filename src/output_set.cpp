#include "output_set.h"

#include <cstdint>

#include "input_file.h"
#include "signals.h"

namespace {

failure refused(const std::string& name)
{
    return fail(message::open_output_failed, {name});
}

// The text a regular file holds, or nothing when it cannot be read whole or
// is too large to be a header.
std::optional<std::string> file_text(const std::string& name)
{
    input_file in;
    if (!in.open(name)) return std::nullopt;
    const std::int64_t size = in.size();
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
    return !made && file_text(target.path.string()) == text;
}

} // namespace

void output_set::add(const std::string& name, text_writer writer, bool keep_same_text)
{
    outputs_.push_back({name, std::move(writer), keep_same_text, {}, nullptr});
}

outcome output_set::resolve(const std::vector<std::string>& inputs)
{
    std::vector<output_target> sources;
    for (const std::string& input : inputs) {
        if (std::optional<output_target> source = find_target(input)) sources.push_back(*source);
    }
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        output& out = outputs_[i];
        const std::optional<output_target> target = find_target(out.name);
        if (!target) return refused(out.name);
        for (const output_target& source : sources) {
            if (same_target(*target, source)) return refused(out.name);
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (same_target(*target, outputs_[j].target)) return refused(out.name);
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
        if (!out.file->open(out.target)) return refused(out.name);
    }
    return std::nullopt;
}

outcome output_set::write_one(output& out)
{
    output_file& file = *out.file;
    const text_sink to_file = [&](std::string_view text) -> outcome {
        if (!file.write(text.data(), text.size())) return fail(message::write_output_failed, {out.name});
        return std::nullopt;
    };
    if (outcome failed = out.writer(to_file)) return failed;
    if (!file.close()) return fail(message::write_output_failed, {out.name});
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
        if (!out.file->rename_into_place()) return fail(message::write_output_failed, {out.name});
    }
    return std::nullopt;
}
