// Defines a single function with an empty body; calling it does nothing.
void orlix_placeholder_utilities() {}
