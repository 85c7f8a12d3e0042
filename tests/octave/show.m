function s = show (x)
  if (ischar (x))
    s = ["'" x "'"];
  elseif (iscell (x))
    parts = cellfun (@show, x, "UniformOutput", false);
    s = ["{" strjoin(parts, ", ") "}"];
  elseif (isstruct (x))
    s = "struct";
  else
    if (issparse (x))
      s = ["sparse(" mat2str(full (x)) ")"];
    elseif (ndims (x) > 2)
      s = sprintf ("reshape(%s, %s)", mat2str (x(:).'), mat2str (size (x)));
    else
      s = mat2str (x);
    endif
    if (! isa (x, "double"))
      s = [class(x) "(" s ")"];
    endif
  endif
endfunction
