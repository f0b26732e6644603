// Engine base: status codes, root classes, tree, memory and clock.
