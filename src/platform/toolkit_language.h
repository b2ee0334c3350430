#pragma once
// The toolkit's own texts (the buttons of message boxes, the colour, file and folder dialogs, network
// errors) in the program's language, as the system's panels are on a desktop that speaks it.
// Main thread.

namespace platform {

// Installs the toolkit's Korean translations when `korean`, and removes them otherwise; a second
// call with the same choice changes nothing. Where the translations are not installed the toolkit
// stays in English, and false says so.
bool use_toolkit_language(bool korean);

} // namespace platform
