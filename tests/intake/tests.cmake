# Intake tests (clock file formats, imports, the clocking writer).
