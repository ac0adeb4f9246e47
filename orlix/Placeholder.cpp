// Defines a single empty function; calling it changes no state.
void orlix_placeholder_core() {}
