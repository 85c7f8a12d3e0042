## octave_case (IN_FILE, OUT_FILE, FN, DIMS, NOUT, OPTION, VALUE, ...)
## Runs Octave's short form FN on the steps of the signal file IN_FILE
## (one input, each step a DIMS(1) x DIMS(2) matrix in column-major
## order) with the options given, and writes its NOUT outputs to
## OUT_FILE in the same format, each value in 17 significant digits.
function octave_case (in_file, out_file, fn, dims, nout, varargin)
  lines = strsplit (strtrim (fileread (in_file)), "\n")(2:end);
  steps = numel (lines);
  times = cell (steps, 1);
  X = zeros ([dims, steps]);
  for t = 1:steps
    cells = strsplit (lines{t}, ",");
    times{t} = cells{1};
    X(:, :, t) = reshape (str2double (strsplit (strtrim (cells{2}), " ")), dims);
  endfor
  outputs = cell (1, nout);
  [outputs{:}] = feval (fn, X, varargin{:});
  fid = fopen (out_file, "w");
  if (fid < 0)
    error ("octave_case: cannot write %s", out_file);
  endif
  fprintf (fid, "time%s\n", sprintf (",p%d", 0:nout - 1));
  for t = 1:steps
    fprintf (fid, "%s", times{t});
    for p = 1:nout
      v = outputs{p}(:, :, t);
      fprintf (fid, ",%s", strtrim (sprintf ("%.17g ", v(:))));
    endfor
    fprintf (fid, "\n");
  endfor
  if (fclose (fid) != 0)
    error ("octave_case: writing %s failed", out_file);
  endif
endfunction
