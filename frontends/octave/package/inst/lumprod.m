## -*- texinfo -*-
## @deftypefn {} {[@var{sizes}, @var{in_widths}, @var{out_widths}, @var{work}] =} lumprod (@var{t}, @var{x}, @var{u}, 0, @var{dims})
## The matrix product block: for inputs X (m-by-p) and Y (p-by-n) it
## outputs Z = X*Y (m-by-n), summing from +0.0.
##
## Parameter: @var{dims}, the dimension vector [m p n]; the matrices travel
## as flat column-major signals of doubles.
##
## Outputs of the size request (flag 0, the only request served here;
## @var{t}, @var{x} and @var{u} are not used):
## @table @var
## @item sizes
## 1x7: continuous states, discrete states, total output width, total input
## width, 0, direct feedthrough, number of sample times.
## @item in_widths
## the widths of the input ports X and Y: m*p, p*n.
## @item out_widths
## the width of the output port Z, m*n.
## @item work
## 1x5: RWork, IWork, PWork, modes, nonsampled zero crossings.
## @end table
##
## @example
## sizes = lumprod ([], [], [], 0, [2 3 4])
## @end example
##
## To compute with the block on data, use @code{lumblocks_run}:
## @code{Z = lumblocks_run ("lumprod", [m p n], X, Y)},
## or its short form @code{Z = lumprod_run (X, Y)}.
##
## @seealso{lumblocks_run, lumprod_run, lumfactor, lumpseudo}
## @end deftypefn
function varargout = lumprod (varargin)
  error ("lumprod: the MEX file of the block is missing from the package");
endfunction

%!test
%! assert (lumprod ([], [], [], 0, [2 3 4]), [0 0 8 18 0 1 0]);

## Sums start from +0.0: products that are all -0 give +0.
%!test
%! assert (num2hex (lumblocks_run ("lumprod", [1 1 1], -0, 0)), "0000000000000000");
%! Z = lumblocks_run ("lumprod", [2 3 2], [1 2 3; 4 5 6], [1 0; 0 1; 1 1]);
%! assert (reshape (Z, 2, 2), [4 5; 10 11]);

%!error <lumprod: expects 1 parameter\(s\), but 0 were given> lumprod ([], [], [], 0)

%!demo
%! ## A product over three steps: X fixed, Y turning.
%! X = [1 2; 3 4];
%! Y = cat (3, eye (2), [0 -1; 1 0], -eye (2));
%! Z = lumblocks_run ("lumprod", [2 2 2], repmat (X, 1, 1, 3), Y);
%! for t = 1:3
%!   printf ("step %d: Z = [%g %g; %g %g]\n", t, reshape (Z(:, t), 2, 2)');
%! endfor
