%!test
%! assert (lumprod ([], [], [], 0, [2 3 4]), [0 0 8 18 0 1 0]);

## Sums start from +0.0: products that are all -0 give +0.
%!test
%! assert (num2hex (lumblocks_run ("lumprod", [1 1 1], -0, 0)), "0000000000000000");
%! Z = lumblocks_run ("lumprod", [2 3 2], [1 2 3; 4 5 6], [1 0; 0 1; 1 1]);
%! assert (reshape (Z, 2, 2), [4 5; 10 11]);

%!error <lumprod: expects 1 parameter\(s\), but 0 were given> lumprod ([], [], [], 0)
