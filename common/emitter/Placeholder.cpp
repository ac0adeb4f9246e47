// Defines a single function that takes nothing and does nothing.
void orlix_placeholder_emitter() {}
