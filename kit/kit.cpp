// Placeholder translation unit until the kit has sources of its own.
