// The outputs of one run, opened, written and committed together. Every
// target is checked before anything is written: no two outputs and no output
// and the input may be one file, and each must be one an output can stand
// at. Files are written to temporaries that replace them all at once, with
// the cleanup signals held back; FIFOs, character devices and standard output
// are written before that, so that a stream that fails leaves every file as
// it was.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "failure.h"
#include "output_file.h"
#include "text_sink.h"

class output_set {
public:
    // Adds an output named `name`, whose text `writer` gives. With
    // `keep_same_text`, a file that holds that text already is left as it
    // is, time and all.
    void add(const std::string& name, text_writer writer, bool keep_same_text = false);

    // Adds an output that goes to standard output itself (`-o -`).
    void add_standard_output(const std::string& name, text_writer writer);

    // Finds every target and checks it against the files read (the images,
    // and the palette file when it is not empty) and the outputs before it;
    // the first one refused fails with "error opening out file".
    outcome resolve(const std::vector<std::string>& inputs, const std::string& palette = std::string());

    // Where the `index`-th output leads, once resolved.
    const output_target& target(std::size_t index) const { return outputs_[index].target; }

    // Opens each resolved output; the first that cannot be opened fails as a
    // refused one does.
    outcome open();

    // Writes each file's text into its temporary.
    outcome write_files();

    // Writes the direct outputs, standard output last, then renames the
    // temporaries over their files, all with the signals held back. A stream
    // that fails leaves every file as it was; a rename the system refuses
    // fails with "error writing out file", the outputs before it new.
    outcome commit();

private:
    struct output {
        std::string name;
        text_writer writer;
        bool keep_same_text = false;
        bool standard_output = false;
        output_target target;
        std::unique_ptr<output_file> file; // none for a file whose text is the same
    };

    static outcome write_one(output& out);

    std::vector<output> outputs_;
};
